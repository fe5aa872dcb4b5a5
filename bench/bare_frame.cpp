// A bare Qt window for the start-up benchmark to measure the deck against: a widget
// application that links Qt alone, in the desk's style, showing one empty window of the
// desk's starting size. Prints the monotonic time in nanoseconds once its first frame has
// been painted, then quits. The platform comes from QT_QPA_PLATFORM.
#include "FirstFrameWatch.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget window;
    window.resize(1100, 860);
    vorlix::bench::FirstFrameWatch watch(&window);
    window.show();
    return application.exec();
}
