// reg delete KEY [/v NAME | /ve | /va] [/f]: deletes one value, the default value, all values
// of the key, or (with none of these) the key with everything below it. Asks first unless /f.
#include "common.h"
#include "verbs.h"

namespace regtool {
namespace {

// Deletes `name` below `parent` and all its subkeys, deepest first, each key's subkeys in their
// order. A loop over a list of levels rather than recursion, so that a chain of keys however deep
// (a store from before the depth limit may hold one) needs no more stack.
LSTATUS DeleteTree(HKEY parent, const std::string& name) {
    struct Level {
        HKEY key;
        std::string name;  // below the level above (or `parent`)
        std::vector<std::string> subkeys;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto enter = [&](HKEY above, const std::string& subkey) -> LSTATUS {
        HKEY key;
        LSTATUS r = RegOpenKeyExA(above, subkey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key);
        if (r) return r;
        std::vector<std::string> subkeys;
        if ((r = ReadSubkeys(key, subkeys))) {
            RegCloseKey(key);
            return r;
        }
        levels.push_back(Level{key, subkey, std::move(subkeys)});
        return ERROR_SUCCESS;
    };
    LSTATUS r = enter(parent, name);
    while (!r && !levels.empty()) {
        Level& level = levels.back();
        if (level.next < level.subkeys.size()) {
            const std::string subkey = level.subkeys[level.next++];
            r = enter(level.key, subkey);
            continue;
        }
        RegCloseKey(level.key);
        std::string done = std::move(level.name);
        levels.pop_back();
        r = RegDeleteKeyA(levels.empty() ? parent : levels.back().key, done.c_str());
    }
    for (const Level& level : levels) RegCloseKey(level.key);
    return r;
}

}  // namespace

int Delete(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, 2, {"v"}, {"ve", "va", "f"}, a) || a.positional.size() != 1 ||
        int(a.Has("v")) + int(a.Has("ve")) + int(a.Has("va")) > 1)
        return ReportSyntax("DELETE");
    KeyPath path;
    if (!ParseKeyPath(a.positional[0], path) || path.sub.empty())
        return ReportMessage("ERROR: Invalid key name.\nType \"REG DELETE /?\" for usage.");
    bool force = a.Has("f");

    if (!a.Has("v") && !a.Has("ve") && !a.Has("va")) {
        HKEY probe;
        if (LSTATUS r = RegOpenKeyExA(path.root, path.sub.c_str(), 0, KEY_READ, &probe)) return ReportError(r);
        RegCloseKey(probe);
        if (!Confirm("Permanently delete the registry key " + ToUtf8(path.display), force)) return 1;
        if (LSTATUS r = DeleteTree(path.root, path.sub)) return ReportError(r);
        ReportSuccess();
        return 0;
    }

    HKEY key;
    if (LSTATUS r = RegOpenKeyExA(path.root, path.sub.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key))
        return ReportError(r);
    LSTATUS r = ERROR_SUCCESS;
    int status = 0;
    if (a.Has("va")) {
        std::vector<Value> values;
        r = ReadValues(key, values);
        if (!r && !Confirm("Delete all values under the registry key " + ToUtf8(path.display), force)) status = 1;
        for (size_t i = 0; !r && !status && i < values.size(); ++i) r = RegDeleteValueA(key, values[i].name.c_str());
    } else {
        std::string name = a.Has("v") ? ToAnsi(*a.Get("v")) : "";
        r = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr);
        std::string shown = name.empty() ? "(Default)" : ToUtf8(name);
        if (!r && !Confirm("Delete the registry value " + shown, force)) status = 1;
        if (!r && !status) r = RegDeleteValueA(key, name.c_str());
    }
    RegCloseKey(key);
    if (status) return status;
    if (r) return ReportError(r);
    ReportSuccess();
    return 0;
}

}  // namespace regtool
