#include "Vorlix/library/YtDlpOutput.h"
#include "Vorlix/library/YouTubeLink.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vorlix {
namespace {

struct ParseCase {
    const char* line;
    YtDlpLineEffect::Kind kind;
    double progress;
    const char* status;
};

// Lines as yt-dlp prints them, and made-up ones for the rules' corners.
const ParseCase kParseCases[] = {
    {"[download]  45.2% of ~ 3.50MiB at 1.2MiB/s ETA 00:02", YtDlpLineEffect::Progress, 0.5164,
     "⬇️ Downloading: 45%"},
    {"[download]  99.9% of   10.09MiB at  320.88MiB/s ETA 00:00", YtDlpLineEffect::Progress, 0.8993,
     "⬇️ Downloading: 99%"},
    {"[download] 100% of   10.09MiB in 00:00:00 at 295.49MiB/s", YtDlpLineEffect::Progress,
     0.8999999999999999, "⬇️ Downloading: 100%"},
    {"[download]   0.0% of   10.09MiB at  Unknown B/s ETA Unknown", YtDlpLineEffect::Progress, 0.2,
     "⬇️ Downloading: 0%"},
    // The first piece that reads as a number in range wins, whatever it means.
    {"step 2 of 5 at 40%", YtDlpLineEffect::Progress, 0.214, "⬇️ Downloading: 2%"},
    {"[download]\t7.5%\tof 1MiB", YtDlpLineEffect::Progress, 0.2525, "⬇️ Downloading: 7%"},
    {"[download] +12.0% of 1MiB", YtDlpLineEffect::Progress, 0.284, "⬇️ Downloading: 12%"},
    {"[download] 5e1% of 1MiB", YtDlpLineEffect::Progress, 0.55, "⬇️ Downloading: 50%"},
    // Numbers above 100, "nan", "inf" and hexadecimal are no percentage; a "%" line is never
    // taken for a conversion.
    {"[download] 150.0% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"[download] 250% 101% Destination", YtDlpLineEffect::None, 0.0, ""},
    {"[download] nan% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"[download] inf% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"[download] 0x10% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"[download] -5.0% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"[download] 45,2% of 1MiB", YtDlpLineEffect::None, 0.0, ""},
    {"converting 100% done", YtDlpLineEffect::Progress, 0.8999999999999999, "⬇️ Downloading: 100%"},
    {"[ExtractAudio] Destination: x.mp3", YtDlpLineEffect::Converting, 0.92, "🎵 Converting to MP3..."},
    {"[download] Destination: out/ytdl_ABCD1234.wav", YtDlpLineEffect::Converting, 0.92,
     "🎵 Converting to MP3..."},
    {"[ffmpeg] CONVERTING audio", YtDlpLineEffect::Converting, 0.92, "🎵 Converting to MP3..."},
    {"Deleting original file out/ytdl_ABCD1234.wav (pass -k to keep)", YtDlpLineEffect::None, 0.0, ""},
    {"[youtube] dQw4w9WgXcQ: Downloading webpage", YtDlpLineEffect::None, 0.0, ""},
};

void expectParseTable() {
    for (const ParseCase& row : kParseCases) {
        SCOPED_TRACE(row.line);
        const YtDlpLineEffect effect = parseYtDlpLine(QString::fromUtf8(row.line));
        EXPECT_EQ(effect.kind, row.kind);
        EXPECT_DOUBLE_EQ(effect.progress, row.progress);
        EXPECT_EQ(effect.status.toStdString(), std::string(row.status));
    }
}

TEST(YtDlpLineParsing, ReadsPercentagesAndConversions) {
    expectParseTable();
    // Exactly what the double arithmetic gives, not a rounded value.
    EXPECT_EQ(parseYtDlpLine(QStringLiteral("[download] 100.0% of 1MiB")).progress, 0.8999999999999999);
}

TEST(YtDlpLineParsing, IgnoresTheLocale) {
    const test::ScopedGermanLocale german;
    expectParseTable();
    if (!german.cLibraryIsGerman()) {
        std::printf("note: no German C locale on this machine; only Qt's default locale was German\n");
    }
}

TEST(YtDlpLineSplitter, CarriesAnUnfinishedLineOver) {
    YtDlpLineSplitter splitter;
    EXPECT_EQ(splitter.feed("[generic] Extracting URL: x\n[download]  4"),
              QStringList{QStringLiteral("[generic] Extracting URL: x")});
    const QStringList lines = splitter.feed("5.2% of ~ 3.50MiB at 1.2MiB/s ETA 00:02\n[download]  50");
    ASSERT_EQ(lines, QStringList{QStringLiteral("[download]  45.2% of ~ 3.50MiB at 1.2MiB/s ETA 00:02")});
    EXPECT_DOUBLE_EQ(parseYtDlpLine(lines[0]).progress, 0.5164);
    EXPECT_EQ(splitter.finish(), QStringLiteral("[download]  50"));
    EXPECT_EQ(splitter.finish(), QString());
}

TEST(YtDlpLineSplitter, DropsLinesThatAreNotUtf8AndEmptyLines) {
    YtDlpLineSplitter splitter;
    // A multi-byte character cut between two chunks is still one valid line.
    const QByteArray note = QStringLiteral("🎵 ok\n").toUtf8();
    EXPECT_TRUE(splitter.feed(note.left(2)).isEmpty());
    EXPECT_EQ(splitter.feed(note.mid(2)), QStringList{QStringLiteral("🎵 ok")});
    EXPECT_EQ(splitter.feed("[download]  50.0% \xff\xfe\n\n\nnext line\n"),
              QStringList{QStringLiteral("next line")});
    EXPECT_TRUE(splitter.feed("half \xc3").isEmpty());
    EXPECT_EQ(splitter.finish(), QString());
}

TEST(YtDlpLineSplitter, EndsLinesAtCarriageReturnsToo) {
    YtDlpLineSplitter splitter;
    EXPECT_EQ(splitter.feed("[download]  10.0% of 1MiB\r"),
              QStringList{QStringLiteral("[download]  10.0% of 1MiB")});
    // The line feed of a CRLF pair in the next chunk makes no extra line.
    EXPECT_EQ(splitter.feed("\n[download] 100% of 1MiB\r\nDone\r[x] 20%"),
              (QStringList{QStringLiteral("[download] 100% of 1MiB"), QStringLiteral("Done")}));
    EXPECT_EQ(parseYtDlpLine(QStringLiteral("[download] 100% of 1MiB")).status,
              QStringLiteral("⬇️ Downloading: 100%"));
    EXPECT_EQ(splitter.finish(), QStringLiteral("[x] 20%"));
}

TEST(YtDlpLineSplitter, DropsALineTooLongToKeep) {
    YtDlpLineSplitter splitter;
    const QByteArray huge(YtDlpLineSplitter::kMaxLineBytes / 2, 'x');
    EXPECT_TRUE(splitter.feed("[download] 10% " + huge).isEmpty());
    EXPECT_TRUE(splitter.feed(huge).isEmpty());
    EXPECT_TRUE(splitter.feed(huge).isEmpty());
    // The rest of the long line goes too; the line after it is read again.
    EXPECT_EQ(splitter.feed("tail of it\n[download]  20.0% of 1MiB\n"),
              QStringList{QStringLiteral("[download]  20.0% of 1MiB")});

    // A line exactly at the limit is read however it arrives; one byte more is dropped.
    for (const qsizetype length : {YtDlpLineSplitter::kMaxLineBytes, YtDlpLineSplitter::kMaxLineBytes + 1}) {
        const QByteArray line(length, 'x');
        const bool kept = length <= YtDlpLineSplitter::kMaxLineBytes;
        const QStringList whole = kept ? QStringList{QString::fromLatin1(line)} : QStringList{};
        SCOPED_TRACE(length);
        YtDlpLineSplitter inOneChunk;
        EXPECT_EQ(inOneChunk.feed(line + "\nnext\n"), whole + QStringList{QStringLiteral("next")});
        YtDlpLineSplitter endedLater;
        EXPECT_TRUE(endedLater.feed(line).isEmpty());
        EXPECT_EQ(endedLater.feed("\nnext\n"), whole + QStringList{QStringLiteral("next")});
        YtDlpLineSplitter unfinished;
        EXPECT_TRUE(unfinished.feed(line.left(length / 2)).isEmpty());
        EXPECT_TRUE(unfinished.feed(line.mid(length / 2)).isEmpty());
        EXPECT_EQ(unfinished.finish(), kept ? QString::fromLatin1(line) : QString());
    }
}

TEST(YtDlpFailureMessage, PicksTheLastErrorLineElseTheLastLine) {
    // Lines are kept as written; only blank ones (spaces and tabs) are skipped.
    EXPECT_EQ(ytDlpFailureMessage(QStringLiteral("Some Error happened\nWARNING: retrying\n"), 1),
              QStringLiteral("Some Error happened"));
    EXPECT_EQ(ytDlpFailureMessage(QStringLiteral("ERROR: first\n  ERROR: second  \n\t\n"), 1),
              QStringLiteral("  ERROR: second  "));
    EXPECT_EQ(ytDlpFailureMessage(QStringLiteral("WARNING: one\nWARNING: two\n \t \n"), 1),
              QStringLiteral("WARNING: two"));
    EXPECT_EQ(ytDlpFailureMessage(QString(), 1), QStringLiteral("yt-dlp exited with code 1"));
    EXPECT_EQ(ytDlpFailureMessage(QStringLiteral(" \n\t\n"), 137),
              QStringLiteral("yt-dlp exited with code 137"));
    const QString youtube = QStringLiteral(
        "WARNING: [youtube] <urlopen error [Errno -2] Name or service not known>. Retrying (3/3)...\n"
        "ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -2] Name or "
        "service "
        "not known> (caused by URLError(gaierror(-2, 'Name or service not known')))\n");
    EXPECT_TRUE(ytDlpFailureMessage(youtube, 1).startsWith(QStringLiteral("ERROR: [youtube] dQw4w9WgXcQ")));
    // A "%" in the text is kept as it is.
    EXPECT_EQ(ytDlpFailureMessage(QStringLiteral("error at 50%s %d\n"), 1),
              QStringLiteral("error at 50%s %d"));
}

TEST(YtDlpErrorTail, KeepsTheLastBytesFromAWholeCharacterOn) {
    constexpr qsizetype limit = YtDlpErrorTail::kMaxBytes;
    YtDlpErrorTail tail;
    tail.append("short\n");
    EXPECT_EQ(tail.bytes(), QByteArray("short\n"));
    // Pieces of any size: only the end stays, and a cut inside a character drops its rest.
    const QByteArray twoBytes = QStringLiteral("é").toUtf8();
    // The last limit bytes start on a whole character after an even ending, on the second byte
    // of one after an odd ending.
    for (const QByteArray& ending : {QByteArray("\nERROR: the end\n"), QByteArray("\nERROR: the end!\n")}) {
        const QByteArray all = "x" + twoBytes.repeated(2 * limit) + ending;
        const QByteArray expected = all.right(ending.size() % 2 == 0 ? limit : limit - 1);
        for (qsizetype pieceBytes : {qsizetype(1), qsizetype(4097), limit - 1, limit, 3 * limit + 1}) {
            SCOPED_TRACE(testing::Message() << pieceBytes << "-byte pieces, ending of " << ending.size());
            tail.clear();
            for (qsizetype at = 0; at < all.size(); at += pieceBytes) {
                tail.append(QByteArrayView(all).sliced(at, std::min(pieceBytes, all.size() - at)));
            }
            const QByteArray kept = tail.bytes();
            EXPECT_LE(kept.size(), limit);
            EXPECT_GE(kept.size(), limit - 3);
            EXPECT_TRUE(all.endsWith(kept));
            EXPECT_EQ(QString::fromUtf8(kept).toUtf8(), kept) << "starts inside a character";
            EXPECT_EQ(kept, expected);
        }
    }
    // A cut after the first byte of a four-byte character drops its other three.
    const QByteArray fourBytes = QStringLiteral("😀").toUtf8().repeated(limit / 4 + 1) + "!";
    tail.clear();
    tail.append(fourBytes);
    EXPECT_EQ(tail.bytes(), fourBytes.right(limit - 3));
    // A text that exactly fills the limit was never cut, so it is kept whole, its first byte
    // included even where that is the rest of a character the tool cut itself; in one piece or
    // in two. One byte more is cut, and the rest of that character goes.
    const QByteArray exact = "\xa9" + twoBytes.repeated(limit / 2 - 1) + "!";
    ASSERT_EQ(exact.size(), limit);
    for (const qsizetype firstPiece : {limit, qsizetype(1), limit / 2}) {
        SCOPED_TRACE(firstPiece);
        tail.clear();
        tail.append(QByteArrayView(exact).first(firstPiece));
        tail.append(QByteArrayView(exact).sliced(firstPiece));
        EXPECT_EQ(tail.bytes(), exact);
        tail.clear();
        tail.append(QByteArrayView("y"));
        tail.append(QByteArrayView(exact).first(firstPiece));
        tail.append(QByteArrayView(exact).sliced(firstPiece));
        EXPECT_EQ(tail.bytes(), exact.sliced(1));
    }
}

TEST(YtDlpLogLine, IsOneBoundedLineEndingWithTheLastWords) {
    EXPECT_EQ(ytDlpLogLine(QStringLiteral("WARNING: slow\r\nERROR: gone\n")),
              QStringLiteral("WARNING: slow | ERROR: gone"));
    EXPECT_EQ(ytDlpLogLine(QString()), QString());
    const QString flood = QStringLiteral("line\n").repeated(100000) + QStringLiteral("ERROR: the end");
    const QString line = ytDlpLogLine(flood);
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_LE(line.size(), kYtDlpLogLineChars + 1);
    EXPECT_TRUE(line.startsWith(QStringLiteral("…")));
    EXPECT_TRUE(line.endsWith(QStringLiteral("line | ERROR: the end")));

    // Exactly at the limit the text is whole; one character more loses its first, and a
    // character of two units cut in half goes whole.
    const QString full(kYtDlpLogLineChars, u'a');
    const struct {
        QString text;
        QString line;
    } cases[] = {
        {full, full},
        {u'b' + full, QStringLiteral("…") + full},
        {QStringLiteral("😀") + full.first(kYtDlpLogLineChars - 1),
         QStringLiteral("…") + full.first(kYtDlpLogLineChars - 1)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text.size());
        EXPECT_EQ(ytDlpLogLine(row.text), row.line);
    }
}

TEST(YouTubeLinks, AcceptOnlyYouTubeHostsOverHttp) {
    const char* accepted[] = {
        "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://youtube.com/watch?v=dQw4w9WgXcQ&t=42",
        "http://m.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://music.youtube.com/watch?v=dQw4w9WgXcQ",
        "https://youtu.be/dQw4w9WgXcQ",
        "HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ",
        "https://YouTu.Be/dQw4w9WgXcQ",
    };
    for (const char* link : accepted) {
        EXPECT_TRUE(isYouTubeLink(QString::fromUtf8(link))) << link;
    }
    const char* refused[] = {
        "",
        "   ",
        "--exec=rm -rf ~ https://www.youtube.com/watch?v=x",
        "-o/tmp/x https://youtu.be/x",
        "www.youtube.com/watch?v=dQw4w9WgXcQ",
        "ftp://www.youtube.com/watch?v=x",
        "file:///home/user/youtube.com",
        "https://youtube.com.evil.example/watch?v=x",
        "https://evil.example/youtube.com",
        "https://evil.example/?next=https://youtu.be/x",
        "https://notyoutube.com/watch?v=x",
        "https://www.youtube.com@evil.example/watch?v=x",
        "https://gaming.youtube.com/watch?v=x",
        "https://www.youtube.com/watch?v=a b",
        "https:youtube.com/watch?v=x",
        "javascript:alert('youtu.be')",
    };
    for (const char* link : refused) {
        EXPECT_FALSE(isYouTubeLink(QString::fromUtf8(link))) << link;
    }
}

} // namespace
} // namespace vorlix
