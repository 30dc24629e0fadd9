// The names of one folder, found by their folded form (case folding as the path layer does it).
//
// A folder of an installation may hold tens of thousands of names, and every file made there asks
// for a few of them, mostly for names that are not there. The names are kept in one array, and
// an open-addressing table of their hashes (8 bytes a name, at most half full, linear probing)
// leads to them: a name that is not there costs one look at a slot or two of the table, and
// adding one costs no allocation of its own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace w32 {

class FoldedNames {
public:
    struct Entry {
        std::string folded;
        std::string onDisk;
        bool isDirectory = false;
        bool kindKnown = false;  // the file system said, or the platform made the entry itself
        uint32_t hash = 0;
    };

    // The entry of that folded name, or null; good until the next change of the names.
    const Entry* Find(std::string_view folded) const;
    // Adds an entry; an entry of the same folded name stays (Add) or is replaced (Set).
    void Add(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown);
    void Set(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown);
    // Removes the entry of that folded name, if there is one.
    void Erase(std::string_view folded);
    void Clear();
    size_t Size() const { return entries_.size(); }

private:
    struct Slot {
        uint32_t hash;
        uint32_t entry;  // the entry's index + 1; 0 for a free slot
    };
    static uint32_t HashOf(std::string_view folded);
    // The slot that holds the name, or the free slot where its search ends.
    size_t SlotOf(std::string_view folded, uint32_t hash) const;
    void Insert(std::string folded, std::string onDisk, bool isDirectory, bool kindKnown, bool replace);
    void Grow();

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;  // a power of two in size, or empty
};

}  // namespace w32
