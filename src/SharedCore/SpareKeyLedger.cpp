#include "SharedCore/SpareKeyLedger.h"

#include "SharedCore/X11Connection.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace SharedCore::detail {

KeyboardMap::KeyboardMap(Display* display) {
    XDisplayKeycodes(display, &minimum_, &maximum_);
    KeySym* map =
        XGetKeyboardMapping(display, static_cast<KeyCode>(minimum_), maximum_ - minimum_ + 1, &perKeyCode_);
    if (map) {
        keysyms_.assign(map, map + static_cast<std::ptrdiff_t>(maximum_ - minimum_ + 1) * perKeyCode_);
        XFree(map);
    }
}

bool KeyboardMap::empty(int keyCode) const {
    if (!has(keyCode)) {
        return false;
    }
    const auto first = keysyms_.begin() + static_cast<std::ptrdiff_t>(index(keyCode));
    return std::all_of(first, first + perKeyCode_, [](KeySym keysym) { return keysym == NoSymbol; });
}

void KeyboardMap::change(KeyCode keyCode, KeySym keysym) {
    if (has(keyCode)) {
        const auto first = keysyms_.begin() + static_cast<std::ptrdiff_t>(index(keyCode));
        std::fill(first, first + perKeyCode_, NoSymbol);
        std::fill(first, first + std::min(perKeyCode_, 2), keysym);
    }
    changes_.push_back({keyCode, keysym});
}

void KeyboardMap::send(Display* display) {
    for (const auto& [keyCode, keysym] : std::exchange(changes_, {})) {
        KeySym levels[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, keyCode, 2, levels, 1);
    }
}

template <typename Work> void SpareKeyLedger::underGrab(Work&& work) {
    if (!display_ || lost_.load()) {
        return;
    }
    XGrabServer(display_);
    KeyboardMap map(display_);
    std::vector<Record> records = readRecords();
    const std::vector<Record> found = records;
    takeBackFromGoneHolders(map, records);
    work(map, records);
    std::vector<Record> meanwhile = records;
    for (const Record& record : found) {
        if (std::find(meanwhile.begin(), meanwhile.end(), record) == meanwhile.end()) {
            meanwhile.push_back(record);
        }
    }
    if (meanwhile != found) {
        writeRecords(meanwhile);
    }
    map.send(display_);
    if (records != meanwhile) {
        writeRecords(records);
    }
    XUngrabServer(display_);
    XSync(display_, False);
    // Nothing is selected on this connection, but keyboard map changes reach every client.
    while (!lost_.load() && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
    }
}

bool SpareKeyLedger::open(const std::string& displayName) {
    if (display_ && displayName == displayName_) {
        return !lost_.load();
    }
    close();
    lost_.store(false);
    display_ = openDisplay(&lost_, displayName.c_str());
    if (!display_) {
        return false;
    }
    displayName_ = displayName;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, 0, nullptr);
    recordsAtom_ = XInternAtom(display_, "_SHAREDCORE_SPARE_KEYS", False);
    return true;
}

void SpareKeyLedger::close() {
    if (display_) {
        closeDisplay(display_, lost_);
    }
    display_ = nullptr;
    holder_.reset();
    holderAtoms_.clear();
}

SpareKeyLedger::Survey SpareKeyLedger::survey() {
    Survey survey;
    underGrab([&](const KeyboardMap& map, std::vector<Record>& records) {
        std::erase_if(records, [&](const Record& record) {
            const bool lost = isOurs(record) && map.at(record.keyCode) != record.keysym;
            if (lost) {
                survey.lost.push_back(record.keyCode);
            }
            return lost;
        });
        for (const Record& record : records) {
            survey.recorded.insert(record.keyCode);
            survey.othersHold = survey.othersHold || !isOurs(record);
        }
        for (int keyCode = map.minimum(); keyCode <= map.maximum(); ++keyCode) {
            if (map.empty(keyCode) && survey.recorded.count(static_cast<KeyCode>(keyCode)) == 0) {
                survey.free.push_back(static_cast<KeyCode>(keyCode));
            }
        }
    });
    return survey;
}

std::set<KeyCode> SpareKeyLedger::apply(const std::vector<SpareKey>& unchanged,
                                        const std::vector<Change>& changes) {
    std::set<KeyCode> failed;
    for (const Change& change : changes) {
        failed.insert(change.keyCode);
    }
    for (const SpareKey& key : unchanged) {
        failed.insert(key.keyCode);
    }
    underGrab([&](KeyboardMap& map, std::vector<Record>& records) {
        const auto isOursWith = [&](KeyCode keyCode, KeySym keysym) {
            return map.at(keyCode) == keysym &&
                   std::any_of(records.begin(), records.end(), [&](const Record& r) {
                       return r.keyCode == keyCode && r.keysym == keysym && isOurs(r);
                   });
        };
        const auto dropOurs = [&](KeyCode keyCode) {
            std::erase_if(records, [&](const Record& r) { return r.keyCode == keyCode && isOurs(r); });
        };
        for (const SpareKey& key : unchanged) {
            if (isOursWith(key.keyCode, key.keysym)) {
                failed.erase(key.keyCode);
            } else {
                dropOurs(key.keyCode);
            }
        }
        for (const Change& change : changes) {
            const bool asFound =
                change.from == NoSymbol
                    ? map.empty(change.keyCode) &&
                          std::none_of(records.begin(), records.end(),
                                       [&](const Record& r) { return r.keyCode == change.keyCode; })
                    : isOursWith(change.keyCode, change.from);
            if (!asFound || !claimHolder(records)) {
                dropOurs(change.keyCode);
                continue;
            }
            map.change(change.keyCode, change.to);
            dropOurs(change.keyCode);
            records.push_back({change.keyCode, change.to, *holder_});
            failed.erase(change.keyCode);
        }
    });
    return failed;
}

void SpareKeyLedger::giveBack(const std::vector<SpareKey>& keys) {
    bool recordsLeft = false;
    underGrab([&](KeyboardMap& map, std::vector<Record>& records) {
        for (const SpareKey& key : keys) {
            std::erase_if(records, [&](const Record& r) { return r.keyCode == key.keyCode && isOurs(r); });
            const bool othersRecord = std::any_of(records.begin(), records.end(),
                                                  [&](const Record& r) { return r.keyCode == key.keyCode; });
            if (!othersRecord && map.at(key.keyCode) == key.keysym) {
                map.change(key.keyCode, NoSymbol);
            }
        }
        recordsLeft = std::any_of(records.begin(), records.end(), [&](const Record& r) { return isOurs(r); });
    });
    if (!recordsLeft) {
        close();
    }
}

void SpareKeyLedger::takeBackFromGoneHolders(KeyboardMap& map, std::vector<Record>& records) {
    std::map<unsigned long, bool> alive;
    std::erase_if(records, [&](const Record& record) {
        if (isOurs(record)) {
            return false;
        }
        const auto [known, added] = alive.try_emplace(record.holder, false);
        if (added) {
            known->second = XGetSelectionOwner(display_, holderAtom(record.holder)) != None;
        }
        if (known->second) {
            return false;
        }
        if (map.at(record.keyCode) == record.keysym) {
            map.change(record.keyCode, NoSymbol);
        }
        return true;
    });
}

bool SpareKeyLedger::claimHolder(const std::vector<Record>& records) {
    for (unsigned long number = 0; !holder_ && number < 1024; ++number) {
        const Atom atom = holderAtom(number);
        const bool recorded =
            std::any_of(records.begin(), records.end(), [&](const Record& r) { return r.holder == number; });
        if (!recorded && XGetSelectionOwner(display_, atom) == None) {
            XSetSelectionOwner(display_, atom, window_, CurrentTime);
            if (XGetSelectionOwner(display_, atom) == window_) {
                holder_ = number;
            }
        }
    }
    return holder_.has_value();
}

Atom SpareKeyLedger::holderAtom(unsigned long number) {
    const auto [known, added] = holderAtoms_.try_emplace(number, None);
    if (added) {
        const std::string name = "_SHAREDCORE_SPARE_KEYS_HOLDER_" + std::to_string(number);
        known->second = XInternAtom(display_, name.c_str(), False);
    }
    return known->second;
}

std::vector<SpareKeyLedger::Record> SpareKeyLedger::readRecords() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Record> records;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), recordsAtom_, 0, 4096, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long index = 0; index + 3 <= count; index += 3) {
            records.push_back({static_cast<KeyCode>(values[index]), values[index + 1], values[index + 2]});
        }
    }
    if (data) {
        XFree(data);
    }
    return records;
}

void SpareKeyLedger::writeRecords(const std::vector<Record>& records) {
    if (records.empty()) {
        XDeleteProperty(display_, DefaultRootWindow(display_), recordsAtom_);
        return;
    }
    std::vector<unsigned long> values;
    for (const Record& record : records) {
        values.insert(values.end(), {record.keyCode, record.keysym, record.holder});
    }
    XChangeProperty(display_, DefaultRootWindow(display_), recordsAtom_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

} // namespace SharedCore::detail
