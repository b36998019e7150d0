// The growing text takes a piece whole or refuses it; it never cuts one.
#include "base/growing_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {
struct Piece {
    const char* pHow;  // "text", "bytes" or "format"
    const char* pPiece;
    int bTaken;
    const char* pAfter;  // the whole text after it
};
}  // namespace

static int AppendBy(GrowingText* pText, const Piece& piece) {
    if (strcmp(piece.pHow, "bytes") == 0)
        return AppendGrowingBytes(pText, piece.pPiece, strlen(piece.pPiece));
    if (strcmp(piece.pHow, "format") == 0) return AppendGrowingFormat(pText, "<%s>", piece.pPiece);
    return AppendGrowingText(pText, piece.pPiece);
}

// Eight bytes: seven of text and the terminator.
TEST(GrowingText, RefusesWholeWhatDoesNotFitAndTakesLaterPiecesThatDo) {
    const std::vector<std::vector<Piece>> runs = {
        {{"text", "abc", 1, "abc"},
         {"text", "defgh", 0, "abc"},
         {"text", "defg", 1, "abcdefg"},
         {"text", "", 1, "abcdefg"},
         {"text", "h", 0, "abcdefg"}},
        {{"bytes", "abcdefgh", 0, ""}, {"bytes", "abcdefg", 1, "abcdefg"}},
        // A formatted piece is made in place: one cut by the room is taken back.
        {{"format", "ab", 1, "<ab>"},
         {"format", "cd", 0, "<ab>"},
         {"format", "", 1, "<ab><>"},
         {"format", "", 0, "<ab><>"},
         {"text", "x", 1, "<ab><>x"}},
    };
    for (const std::vector<Piece>& run : runs) {
        char data[16];
        memset(data, 'Z', sizeof(data));
        GrowingText text;
        StartGrowingText(&text, data, 8);
        EXPECT_EQ(1, text.bFitted);
        EXPECT_STREQ("", data);
        int bAllTaken = 1;
        for (const Piece& piece : run) {
            SCOPED_TRACE(std::string(piece.pHow) + " \"" + piece.pPiece + "\"");
            EXPECT_EQ(piece.bTaken, AppendBy(&text, piece));
            bAllTaken &= piece.bTaken;
            EXPECT_STREQ(piece.pAfter, data);
            EXPECT_EQ(strlen(piece.pAfter), text.iLength);
            EXPECT_EQ(bAllTaken, text.bFitted) << "once refused, the text is not whole";
            EXPECT_EQ('Z', data[8]) << "wrote past the capacity";
        }
    }
}

TEST(GrowingText, AFullTextRefusesEvenAnEmptyFormat) {
    char data[1];
    GrowingText text;
    StartGrowingText(&text, data, sizeof(data));
    EXPECT_EQ(1, AppendGrowingText(&text, ""));
    EXPECT_EQ(0, AppendGrowingText(&text, "a"));
    EXPECT_EQ(1, AppendGrowingFormat(&text, "%s", ""));
    EXPECT_EQ(0, AppendGrowingFormat(&text, "%d", 7));
    EXPECT_STREQ("", data);
    EXPECT_EQ(0u, text.iLength);
    EXPECT_EQ(0, text.bFitted);
}
