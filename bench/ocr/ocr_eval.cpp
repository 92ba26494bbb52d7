// Recognition quality and speed on the generated screenshots (bench/ocr/generate.py,
// generate_wide.py):
//   ocr_eval DATA_DIR ENGINE [--verbose] [--lines FILE] [--label NAME] [--dump FILE]
// prints the character error rate (NFKC, white space removed on both sides), the line recall (a
// truth line counts as found when it occurs in the recognised text with at most 10 % edits), the
// share of English words read whole (a run of Latin letters and digits, with : or ' inside, found
// in the text bounded by anything but a Latin letter or digit) and the median milliseconds per
// image, after one untimed run that loads the models. With --lines the recognised lines and times
// come from FILE (another runtime's, bench/ocr/ort_eval.js) and are put in reading order here.
// With --dump the engine's lines (text and pixel box) and the assembled text of every image go to
// FILE as JSON, for bench/ocr/errors.py.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/ocr/OCRService.h"

using namespace tavrix;

namespace {

// Each image's text, recognised here or loaded from a file, is compared with a truth text put in
// order by the same reading-order code, so that layout rules cost neither side. Error rate and
// line recall work on normalised code points, where spacing and width variants vanish. The check
// for whole English words uses the raw text instead, because it needs the boundaries that
// normalising removes. Counts are summed over the images and divided at the end, so an image with
// more text weighs more.
std::u32string normalised(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString n = nfkc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    std::u32string out;
    // Stepping by code point keeps a surrogate pair together, so a character outside the basic
    // plane counts as one edit, not two.
    for (int32_t i = 0; i < n.length(); i = n.moveIndex32(i, 1)) {
        const UChar32 c = n.char32At(i);
        if (!u_isUWhiteSpace(c)) {
            out.push_back(static_cast<char32_t>(c));
        }
    }
    return out;
}

// The fewest edits that turn `a` into `b`, or, with `anywhere`, into some substring of `b`.
std::size_t editDistance(const std::u32string& a, const std::u32string& b, bool anywhere = false)
{
    // One row of the edit table is enough: before pass i, row[j] holds the cost of matching the
    // first i - 1 characters of a against b up to j.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        // Zeros let a match begin at any position of b free of charge; otherwise skipping j
        // characters costs j.
        row[j] = anywhere ? 0 : j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the upper-left cell, which the next write to the row would destroy.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The three choices are dropping a character of a, inserting one of b, and matching or
            // substituting. For "ab" against "xaby" the last row is 2 2 1 0 1 with anywhere set,
            // so the result is 0; compared whole, the distance is 2.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    // Taking the minimum over the last row lets the match end anywhere in b, as the zeros let it
    // start anywhere.
    return anywhere ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool isWordChar(char c)
{
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as boundaries, so a word
    // directly beside Chinese text can still be whole. The unsigned cast is needed because
    // std::isalnum is undefined for negative values.
    return static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c));
}

// Whether `word` stands in `text` as a whole word.
bool foundWhole(const std::string& word, const std::string& text)
{
    // The search goes on after a rejected hit: in "concat cat" the first "cat" has a letter before
    // it, and the second one passes.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && isWordChar(text[at - 1]);
        const bool after = at + word.size() < text.size() && isWordChar(text[at + word.size()]);
        if (!before && !after) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> englishWords(const std::string& line)
{
    // A colon or apostrophe joins only when letters or digits follow, so "12:30" and "don't" are
    // one word each while "end:" yields "end". Being static, the pattern is compiled once.
    static const std::regex word("[A-Za-z0-9]+(?:[:'][A-Za-z0-9]+)*");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), word); it != std::sregex_iterator(); ++it) {
        out.push_back(it->str());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr
            << "usage: ocr_eval DATA_DIR ppocr|tesseract [--verbose] [--lines FILE] [--label NAME] [--dump FILE]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::string engine = argv[2];
    bool verbose = false;
    std::string label = engine;
    // Stays null unless --lines is given; the loop below tests is_object() to choose between
    // loaded and live recognition.
    nlohmann::json given; // another runtime's lines and times, by file
    std::string dumpPath;
    nlohmann::json dump = nlohmann::json::object();
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--verbose") {
            verbose = true;
        } else if (a == "--label" && i + 1 < argc) {
            label = argv[++i];
        } else if (a == "--dump" && i + 1 < argc) {
            dumpPath = argv[++i];
        } else if (a == "--lines" && i + 1 < argc) {
            // With exceptions turned off, a parse failure gives a discarded value, so the
            // is_object() test catches bad JSON as well as JSON of another kind.
            given = nlohmann::json::parse(readFile(argv[++i]), nullptr, false);
            if (!given.is_object()) {
                std::cerr << "ocr_eval: no readable lines in " << argv[i] << "\n";
                return 2;
            }
        }
    }
    OCRService::setEngineOverride(engine == "ppocr" ? OCREngine::ppocr : OCREngine::tesseract);
    const auto truth = nlohmann::json::parse(readFile(dir + "/truth.json"), nullptr, false);
    if (!truth.is_array()) {
        std::cerr << "ocr_eval: no readable " << dir << "/truth.json (bench/ocr/run renders the set)\n";
        return 2;
    }

    std::size_t errors = 0;
    std::size_t characters = 0;
    std::size_t linesFound = 0;
    std::size_t lines = 0;
    std::vector<double> times;
    std::vector<double> fullHdTimes;
    std::size_t wordsWhole = 0;
    std::size_t words = 0;
    bool warm = false;
    for (const auto& shot : truth) {
        const std::string bytes = readFile(dir + "/" + shot["file"].get<std::string>());
        const auto image = OCRService::decodeImage(bytes);
        if (!image) {
            std::cerr << "cannot decode " << shot["file"] << "\n";
            return 1;
        }
        OCRResult<std::string> text;
        double ms = 0;
        if (given.is_object()) {
            const auto& entry = given[shot["file"].get<std::string>()];
            std::vector<RecognizedLine> recognised;
            for (const auto& l : entry["lines"]) {
                recognised.push_back(RecognizedLine{l["text"].get<std::string>(),
                                                    l["x"].get<double>(),
                                                    l["y"].get<double>(),
                                                    l["w"].get<double>(),
                                                    l["h"].get<double>(),
                                                    1.0});
            }
            // Pixel boxes are scaled by the image size first, as the truth boxes are below, so
            // both sides enter the ordering in the same units.
            text =
                OCRService::assembleReadingOrder(OCRService::normalisedBoxes(recognised, image->width, image->height));
            ms = entry["ms"].get<double>();
        } else {
            // The warm-up runs on the first image only and stays outside the timer, so model
            // loading does not count towards that image's time.
            if (!warm) {
                (void)OCRService::recognizeText(*image); // loads the models on every thread that will run
                warm = true;
            }
            const auto started = std::chrono::steady_clock::now();
            text = OCRService::recognizeText(*image);
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            // Runs after the clock has stopped, so this second recognition for the dump does not
            // add to ms. If it fails, the image's line array stays empty.
            if (!dumpPath.empty()) {
                nlohmann::json engineLines = nlohmann::json::array();
                if (const auto recognised = OCRService::recognizeLines(*image)) {
                    for (const auto& l : *recognised) {
                        engineLines.push_back(
                            {{"text", l.text}, {"box", {l.x, l.y, l.width, l.height}}, {"confidence", l.confidence}});
                    }
                }
                dump[shot["file"].get<std::string>()] = {{"lines", engineLines}, {"text", text ? *text : ""}};
            }
        }
        // A recognition failure ends the whole run here, before the dump file is written or the
        // summary printed.
        if (!text) {
            std::cerr << text.error().description() << "\n";
            return 1;
        }
        times.push_back(ms);
        // Full HD images also get a median of their own, since the overall one mixes image sizes.
        if (image->width == 1920 && image->height == 1080) {
            fullHdTimes.push_back(ms);
        }

        std::vector<LineBox> boxes;
        for (const auto& line : shot["lines"]) {
            const auto& b = line["box"];
            RecognizedLine r{line["text"].get<std::string>(),
                             b[0].get<double>(),
                             b[1].get<double>(),
                             b[2].get<double>(),
                             b[3].get<double>(),
                             1.0};
            // normalisedBoxes takes a list, so each truth line is passed as a list of one and its
            // single box taken back.
            boxes.push_back(OCRService::normalisedBoxes({r}, image->width, image->height).front());
        }
        const std::u32string expected = normalised(OCRService::assembleReadingOrder(boxes));
        const std::u32string got = normalised(*text);
        const std::size_t e = editDistance(expected, got);
        errors += e;
        characters += expected.size();
        std::size_t found = 0;
        std::vector<std::string> missed;
        for (const auto& line : shot["lines"]) {
            const std::u32string l = normalised(line["text"].get<std::string>());
            // Multiplying keeps the 10 % limit in whole numbers: a line of 20 characters may have
            // 2 edits, one of 9 none. The search covers the whole text, so a line read correctly
            // but placed out of order still counts.
            if (editDistance(l, got, true) * 10 <= l.size()) {
                ++found;
            }
            for (const auto& w : englishWords(line["text"].get<std::string>())) {
                ++words;
                if (foundWhole(w, *text)) {
                    ++wordsWhole;
                } else {
                    missed.push_back(w);
                }
            }
        }
        linesFound += found;
        lines += shot["lines"].size();
        if (verbose) {
            // The 100.0 makes the division floating point, and the floor of 1 avoids dividing by
            // zero when an image has no expected text.
            std::cout << shot["file"].get<std::string>() << "  CER " << std::fixed << std::setprecision(2)
                      << 100.0 * e / std::max<std::size_t>(1, expected.size()) << " %  lines " << found << "/"
                      << shot["lines"].size() << "  " << std::setprecision(0) << ms << " ms\n";
            if (e > 0 || !missed.empty()) {
                std::cout << "  recognised: " << *text << "\n";
            }
            if (!missed.empty()) {
                std::cout << "  words not whole:";
                for (const auto& w : missed) {
                    std::cout << " " << w;
                }
                std::cout << "\n";
            }
        }
    }
    if (!dumpPath.empty()) {
        std::ofstream(dumpPath) << dump.dump(1);
    }
    // Takes its vector by value, so sorting leaves the caller's times in order. For an even count
    // it returns the upper middle value: of 4 times, the third. An empty list, as when no image is
    // 1080p, gives 0.
    const auto median = [](std::vector<double> v) {
        if (v.empty()) {
            return 0.0;
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::cout << std::left << std::setw(11) << label << " images " << truth.size() << "  CER " << std::fixed
              << std::setprecision(2) << 100.0 * errors / std::max<std::size_t>(1, characters) << " %  line recall "
              << std::setprecision(3) << static_cast<double>(linesFound) / std::max<std::size_t>(1, lines)
              << "  English words whole " << std::setprecision(1)
              << 100.0 * wordsWhole / std::max<std::size_t>(1, words) << " % (" << words << ")  median "
              << std::setprecision(0) << median(times) << " ms/image  1080p median " << median(fullHdTimes) << " ms\n";
    return 0;
}
