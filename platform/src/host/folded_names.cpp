// The table of a folder's folded names (folded_names.h).
#include "folded_names.h"

#include <utility>

namespace w32 {

uint32_t FoldedNames::HashOf(std::string_view folded) {
    // FNV-1a over the bytes, its high bits mixed down: the table uses the low ones.
    uint32_t h = 2166136261u;
    for (unsigned char c : folded) h = (h ^ c) * 16777619u;
    return h ^ (h >> 15);
}

size_t FoldedNames::SlotOf(std::string_view folded, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.entry == 0 || (s.hash == hash && entries_[s.entry - 1].folded == folded)) return i;
    }
}

const FoldedNames::Entry* FoldedNames::Find(std::string_view folded) const {
    if (entries_.empty()) return nullptr;
    const Slot& s = slots_[SlotOf(folded, HashOf(folded))];
    return s.entry ? &entries_[s.entry - 1] : nullptr;
}

void FoldedNames::Add(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown) {
    Insert(std::move(folded), std::move(onDisk), isDirectory, kindKnown, false);
}

void FoldedNames::Set(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown) {
    Insert(std::move(folded), std::move(onDisk), isDirectory, kindKnown, true);
}

void FoldedNames::Insert(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown, bool replace) {
    if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
    const uint32_t hash = HashOf(folded);
    Slot& s = slots_[SlotOf(folded, hash)];
    if (s.entry) {
        if (!replace) return;
        Entry& e = entries_[s.entry - 1];
        e.onDisk = std::move(onDisk);
        e.isDirectory = isDirectory;
        e.kindKnown = kindKnown;
        return;
    }
    entries_.push_back(Entry{std::move(folded), std::move(onDisk), isDirectory, kindKnown, hash});
    s = Slot{hash, uint32_t(entries_.size())};
}

void FoldedNames::Erase(std::string_view folded) {
    if (entries_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t hole = SlotOf(folded, HashOf(folded));
    if (slots_[hole].entry == 0) return;
    // The last entry moves into the erased one's place, and its slot follows it.
    const uint32_t erased = slots_[hole].entry - 1, last = uint32_t(entries_.size() - 1);
    if (erased != last) {
        slots_[SlotOf(entries_[last].folded, entries_[last].hash)].entry = erased + 1;
        entries_[erased] = std::move(entries_[last]);
    }
    entries_.pop_back();
    // Slots after the hole whose search passes over it move back into it, so that every search
    // still finds its name before the first free slot.
    for (size_t i = (hole + 1) & mask; slots_[i].entry != 0; i = (i + 1) & mask) {
        const size_t home = slots_[i].hash & mask;
        const bool passesHole = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
        if (passesHole) {
            slots_[hole] = slots_[i];
            hole = i;
        }
    }
    slots_[hole] = Slot{0, 0};
}

void FoldedNames::Clear() {
    entries_.clear();
    slots_.clear();
}

void FoldedNames::Grow() {
    std::vector<Slot> slots(slots_.empty() ? 16 : slots_.size() * 2, Slot{0, 0});
    slots_.swap(slots);
    const size_t mask = slots_.size() - 1;
    for (uint32_t n = 0; n < entries_.size(); ++n) {
        size_t i = entries_[n].hash & mask;
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        slots_[i] = Slot{entries_[n].hash, n + 1};
    }
}

}  // namespace w32
