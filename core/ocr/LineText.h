#pragma once

#include <string>
#include <vector>

namespace tavrix::ocr {

// A character of a recognised line and the ink it was read in: the width and height of that ink
// as shares of the height of the line's letters (the band of its ink), 0 when none was found.
struct ReadCharacter
{
    std::string text;
    double width = 0;
    double height = 0;
};

// What the recognition net confuses, put right from the line itself: each rule looks only at a
// character's neighbours and at its ink against the line's own letters, never at a word list.
//  - In a clock (7:00, 20:15) the letters o, O, l and I stand for 0 and 1; so does an l or I
//    alone between Chinese characters (下午1点), and a 0 between two letters is an O (iOS).
//  - A dot, a middle dot or a colon opening a line is a bullet: • when its ink is large for the
//    line's letters and strokes, · when small; a full-width hyphen opening a line is a list's -.
//  - A dash after a Chinese character, as wide as one, is 一 (周一).
//  - Commas, colons, semicolons, question and exclamation marks, closing brackets and full stops
//    take the width of the text they follow: full-width after a Chinese character, half-width
//    after a Latin letter or a digit unless a Chinese character follows; the bracket of a number
//    opening a line (6) 和…) is half-width. A space read after a mark made full-width goes (its
//    text is left empty; the caller drops such characters).
// `stroke` is the width of the line's strokes, as a share of its letters' height too.
void correctReadCharacters(std::vector<ReadCharacter>& line, double stroke);

} // namespace tavrix::ocr
