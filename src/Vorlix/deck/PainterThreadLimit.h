#pragma once

namespace vorlix {

// Qt's painter shares each large fill among the threads of Qt's global pool and waits for
// them, waking as many as the fill has parts. On a virtual machine a processor woken from
// sleep costs more than its part of the fill, and a screen's first frame hands over some
// three hundred fills: on eight processors that wakes eight threads each time. While one of
// these lives the pool keeps at most `limit` threads; it gives the pool its size back when
// it goes, unless the size was set anew meanwhile.
class PainterThreadLimit {
  public:
    // What the deck's start-up allows.
    static constexpr int deckLimit = 2;

    explicit PainterThreadLimit(int limit);
    ~PainterThreadLimit();
    PainterThreadLimit(const PainterThreadLimit&) = delete;
    PainterThreadLimit& operator=(const PainterThreadLimit&) = delete;

  private:
    int before_ = 0;
    int limited_ = 0;
};

} // namespace vorlix
