#pragma once

// The record of spare key codes kept on the display. Includes Xlib: only files built alone
// (`vorlix_compile_alone`) include this header.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace SharedCore::detail {

// A spare key code and the keysym it carries for this process.
struct SpareKey {
    KeyCode keyCode;
    KeySym keysym;
};

struct FreeKeyboardDescription {
    void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};
// The keyboard map with its key types, as XKB describes it.
using KeyboardDescription = std::unique_ptr<XkbDescRec, FreeKeyboardDescription>;

// The keyboard map as the server has it, read in one request.
class KeyboardMap {
  public:
    explicit KeyboardMap(Display* display);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    KeySym at(int keyCode) const { return has(keyCode) ? keysyms_[index(keyCode)] : NoSymbol; }
    // No keysym on any level.
    bool empty(int keyCode) const;
    // Maps the code to the keysym (NoSymbol: to nothing) here at once, on the server by send().
    void change(KeyCode keyCode, KeySym keysym);
    void send(Display* display);

  private:
    bool has(int keyCode) const {
        return perKeyCode_ > 0 && keyCode >= minimum_ && keyCode <= maximum_ && !keysyms_.empty();
    }
    std::size_t index(int keyCode) const {
        return static_cast<std::size_t>((keyCode - minimum_) * perKeyCode_);
    }

    int minimum_ = 8;
    int maximum_ = 255;
    int perKeyCode_ = 0;
    std::vector<KeySym> keysyms_;
    std::vector<std::pair<KeyCode, KeySym>> changes_;
};

// Which spare key codes typing has mapped, to which keysym and for which holder, recorded on the
// display itself, so that a process that ends without giving its codes back (killed, say) does
// not leave them taken. A holder is a connection of its own that owns one of a few numbered
// selections, which the server gives up when that connection closes, however the process ended.
// Every look at the records and every change to them or to a spare code happens under a server
// grab and starts by taking back the codes of holders that have gone: two processes never take
// the same code, and a number is claimed again only once its last holder's records are gone.
// A code whose keys have been read rests: it keeps its keysym for clients that read the map late,
// and any typist may take it over, the one that went to rest first before the others.
class SpareKeyLedger {
  public:
    // A code to map to `to`: a free one when `from` is NoSymbol, else one that carries `from` and
    // is this holder's or resting.
    struct Change {
        KeyCode keyCode;
        KeySym from;
        KeySym to;
    };
    struct Resting {
        KeyCode keyCode;
        KeySym keysym;
        bool ours;
    };
    struct Survey {
        // Codes without any keysym that no holder records.
        std::vector<KeyCode> free;
        // Codes that some holder records, this one's among them.
        std::set<KeyCode> recorded;
        // This holder's codes and their keysyms; one that someone has mapped to something else
        // since, or taken over, is theirs now and not among them.
        std::map<KeyCode, KeySym> ours;
        // Resting codes of any holder, the one that went to rest first first.
        std::vector<Resting> resting;
        // Whether another live holder records codes that do not rest, which it lets rest when its
        // call ends.
        bool othersHold = false;
        // The keyboard map as the survey found it: read under the same grab, so that a code
        // another typist maps meanwhile is never taken for a key of the map.
        KeyboardDescription keyboard;
    };

    SpareKeyLedger() = default;
    ~SpareKeyLedger() { close(); }
    SpareKeyLedger(const SpareKeyLedger&) = delete;
    SpareKeyLedger& operator=(const SpareKeyLedger&) = delete;

    // Opens the holder's connection to the display, unless it is open already.
    bool open(const std::string& displayName);
    // Closing the connection gives up the holder's number; records left behind are taken back
    // by the next typing call.
    void close();

    Survey survey();
    // Makes the changes whose codes are still as the plan found them, once it has checked that the
    // codes typed on unchanged still carry their keysyms; returns the codes that are not as they
    // were (someone else's now) and the changes it could not make. The codes it leaves this
    // holder's do not rest.
    std::set<KeyCode> apply(const std::vector<SpareKey>& unchanged, const std::vector<Change>& changes);
    // Lets this holder's codes rest, in the order given, each while it still carries its keysym;
    // returns those that are not this holder's any more.
    std::set<KeyCode> rest(const std::vector<SpareKey>& keys);
    // Unmaps the codes that still carry their keysyms and drops their records; the connection
    // closes once this holder records nothing.
    void giveBack(const std::vector<SpareKey>& keys);

  private:
    struct Record {
        KeyCode keyCode;
        KeySym keysym;
        unsigned long holder;
        bool operator==(const Record&) const = default;
    };
    // A resting code of a holder, and its place in the order in which codes went to rest.
    struct Mark {
        KeyCode keyCode;
        unsigned long holder;
        unsigned long order;
        bool operator==(const Mark&) const = default;
    };

    bool isOurs(const Record& record) const { return holder_ && record.holder == *holder_; }
    static const Mark* markOf(const std::vector<Mark>& marks, const Record& record);

    // Runs `work` on the map, the records and the resting marks as they are once the codes of
    // holders that have gone are taken back, all under one server grab, and stores the records
    // and marks it leaves (a mark without its record goes). New records reach the server before
    // the map's changes and dropped ones after them: a holder that ends halfway leaves at worst
    // a record of a code not mapped (yet or any more), never a code mapped without a record.
    // `then` runs last, on the map as the server has it then. Nothing without the display.
    template <typename Work, typename Then> void underGrab(Work&& work, Then&& then);
    template <typename Work> void underGrab(Work&& work) {
        underGrab(std::forward<Work>(work), [] {});
    }
    void takeBackFromGoneHolders(KeyboardMap& map, std::vector<Record>& records);
    // Under the grab, after the records of gone holders were taken back: the lowest number that
    // no connection owns becomes this holder's.
    bool claimHolder(const std::vector<Record>& records);
    Atom holderAtom(unsigned long number);
    // The records as (key code, keysym, holder) triples of 32-bit numbers on the root window, the
    // marks as (key code, holder, order) triples in a property of their own.
    template <typename Triple> std::vector<Triple> readTriples(Atom property);
    template <typename Triple> void writeTriples(Atom property, const std::vector<Triple>& triples);

    std::string displayName_;
    Display* display_ = nullptr;
    std::atomic<bool> lost_{false};
    Window window_ = None;
    Atom recordsAtom_ = None;
    Atom marksAtom_ = None;
    std::optional<unsigned long> holder_;
    std::map<unsigned long, Atom> holderAtoms_;
};

} // namespace SharedCore::detail
