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

const SpareKeyLedger::Mark* SpareKeyLedger::markOf(const std::vector<Mark>& marks, const Record& record) {
    const auto found = std::find_if(marks.begin(), marks.end(), [&](const Mark& mark) {
        return mark.keyCode == record.keyCode && mark.holder == record.holder;
    });
    return found == marks.end() ? nullptr : &*found;
}

template <typename Work, typename Then> void SpareKeyLedger::underGrab(Work&& work, Then&& then) {
    if (!display_ || lost_.load()) {
        return;
    }
    XGrabServer(display_);
    KeyboardMap map(display_);
    std::vector<Record> records = readTriples<Record>(recordsAtom_);
    std::vector<Mark> marks = readTriples<Mark>(marksAtom_);
    const std::vector<Record> found = records;
    const std::vector<Mark> foundMarks = marks;
    takeBackFromGoneHolders(map, records);
    work(map, records, marks);
    std::erase_if(marks, [&](const Mark& mark) {
        return std::none_of(records.begin(), records.end(), [&](const Record& record) {
            return record.keyCode == mark.keyCode && record.holder == mark.holder;
        });
    });
    std::vector<Record> meanwhile = records;
    for (const Record& record : found) {
        if (std::find(meanwhile.begin(), meanwhile.end(), record) == meanwhile.end()) {
            meanwhile.push_back(record);
        }
    }
    if (meanwhile != found) {
        writeTriples(recordsAtom_, meanwhile);
    }
    map.send(display_);
    if (records != meanwhile) {
        writeTriples(recordsAtom_, records);
    }
    if (marks != foundMarks) {
        writeTriples(marksAtom_, marks);
    }
    then();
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
    marksAtom_ = XInternAtom(display_, "_SHAREDCORE_SPARE_KEYS_RESTING", False);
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
    underGrab(
        [&](const KeyboardMap& map, std::vector<Record>& records, const std::vector<Mark>& marks) {
            // This holder's codes that someone has mapped to something else since are theirs now.
            std::erase_if(records, [&](const Record& record) {
                return isOurs(record) && map.at(record.keyCode) != record.keysym;
            });
            std::vector<std::pair<unsigned long, Resting>> resting;
            for (const Record& record : records) {
                survey.recorded.insert(record.keyCode);
                const Mark* mark = markOf(marks, record);
                if (mark) {
                    resting.push_back({mark->order, {record.keyCode, record.keysym, isOurs(record)}});
                }
                if (isOurs(record)) {
                    survey.ours[record.keyCode] = record.keysym;
                } else {
                    survey.othersHold = survey.othersHold || !mark;
                }
            }
            std::sort(resting.begin(), resting.end(),
                      [](const auto& first, const auto& second) { return first.first < second.first; });
            for (const auto& [order, code] : resting) {
                survey.resting.push_back(code);
            }
            for (int keyCode = map.minimum(); keyCode <= map.maximum(); ++keyCode) {
                if (map.empty(keyCode) && survey.recorded.count(static_cast<KeyCode>(keyCode)) == 0) {
                    survey.free.push_back(static_cast<KeyCode>(keyCode));
                }
            }
        },
        [&] {
            // With the codes of holders that have gone taken back.
            survey.keyboard.reset(XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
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
    underGrab([&](KeyboardMap& map, std::vector<Record>& records, std::vector<Mark>& marks) {
        const auto recordOf = [&](KeyCode keyCode, KeySym keysym) {
            return std::find_if(records.begin(), records.end(),
                                [&](const Record& r) { return r.keyCode == keyCode && r.keysym == keysym; });
        };
        const auto isOursWith = [&](KeyCode keyCode, KeySym keysym) {
            const auto record = recordOf(keyCode, keysym);
            return map.at(keyCode) == keysym && record != records.end() && isOurs(*record);
        };
        const auto dropOurs = [&](KeyCode keyCode) {
            std::erase_if(records, [&](const Record& r) { return r.keyCode == keyCode && isOurs(r); });
        };
        const auto wakeOurs = [&](KeyCode keyCode) {
            std::erase_if(marks, [&](const Mark& m) {
                return m.keyCode == keyCode && holder_ && m.holder == *holder_;
            });
        };
        for (const SpareKey& key : unchanged) {
            if (isOursWith(key.keyCode, key.keysym)) {
                wakeOurs(key.keyCode);
                failed.erase(key.keyCode);
            } else {
                dropOurs(key.keyCode);
            }
        }
        for (const Change& change : changes) {
            bool asFound = false;
            if (change.from == NoSymbol) {
                asFound = map.empty(change.keyCode) &&
                          std::none_of(records.begin(), records.end(),
                                       [&](const Record& r) { return r.keyCode == change.keyCode; });
            } else {
                const auto record = recordOf(change.keyCode, change.from);
                asFound = map.at(change.keyCode) == change.from && record != records.end() &&
                          (isOurs(*record) || markOf(marks, *record));
            }
            if (!asFound || !claimHolder(records)) {
                dropOurs(change.keyCode);
                continue;
            }
            if (change.from == NoSymbol || change.to != change.from) {
                map.change(change.keyCode, change.to);
            }
            // A resting code, this holder's or another's, becomes this one's and rests no more.
            std::erase_if(records, [&](const Record& r) { return r.keyCode == change.keyCode; });
            std::erase_if(marks, [&](const Mark& m) { return m.keyCode == change.keyCode; });
            records.push_back({change.keyCode, change.to, *holder_});
            failed.erase(change.keyCode);
        }
    });
    return failed;
}

std::set<KeyCode> SpareKeyLedger::rest(const std::vector<SpareKey>& keys) {
    std::set<KeyCode> notOurs;
    for (const SpareKey& key : keys) {
        notOurs.insert(key.keyCode);
    }
    underGrab([&](const KeyboardMap& map, std::vector<Record>& records, std::vector<Mark>& marks) {
        unsigned long order = 0;
        for (const Mark& mark : marks) {
            order = std::max(order, mark.order);
        }
        for (const SpareKey& key : keys) {
            const auto record = std::find_if(records.begin(), records.end(), [&](const Record& r) {
                return r.keyCode == key.keyCode && r.keysym == key.keysym && isOurs(r);
            });
            if (record == records.end() || map.at(key.keyCode) != key.keysym) {
                continue;
            }
            if (!markOf(marks, *record)) {
                marks.push_back({key.keyCode, *holder_, ++order});
            }
            notOurs.erase(key.keyCode);
        }
        // What someone else has mapped to something else since is theirs now.
        std::erase_if(records, [&](const Record& r) { return isOurs(r) && notOurs.count(r.keyCode) != 0; });
    });
    return notOurs;
}

void SpareKeyLedger::giveBack(const std::vector<SpareKey>& keys) {
    bool recordsLeft = false;
    underGrab([&](KeyboardMap& map, std::vector<Record>& records, const std::vector<Mark>&) {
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

template <typename Triple> std::vector<Triple> SpareKeyLedger::readTriples(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<Triple> triples;
    if (XGetWindowProperty(display_, DefaultRootWindow(display_), property, 0, 4096, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long index = 0; index + 3 <= count; index += 3) {
            triples.push_back({static_cast<KeyCode>(values[index]), values[index + 1], values[index + 2]});
        }
    }
    if (data) {
        XFree(data);
    }
    return triples;
}

template <typename Triple>
void SpareKeyLedger::writeTriples(Atom property, const std::vector<Triple>& triples) {
    if (triples.empty()) {
        XDeleteProperty(display_, DefaultRootWindow(display_), property);
        return;
    }
    std::vector<unsigned long> values;
    for (const auto& [first, second, third] : triples) {
        values.insert(values.end(), {first, second, third});
    }
    XChangeProperty(display_, DefaultRootWindow(display_), property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

} // namespace SharedCore::detail
