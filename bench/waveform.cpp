// Prints the loudness summary of one audio file: the counterpart of the plain ffmpeg decode in
// compare-decode.sh. It links only the summary and the file reader, so its start-up is light.
#include "Vorlix/library/WaveformAnalysis.h"

#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: vorlix_waveform FILE\n", stderr);
        return 2;
    }
    const auto summary = vorlix::analyzeWaveformFile(QString::fromLocal8Bit(argv[1]));
    if (!summary) {
        return 1;
    }
    QString text;
    for (const float value : *summary) {
        text += QString::number(value, 'f', 4) + QLatin1Char('\n');
    }
    std::fputs(text.toUtf8().constData(), stdout);
    return 0;
}
