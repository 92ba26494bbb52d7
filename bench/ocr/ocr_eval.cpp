// Recognition quality and speed on the generated screenshots (bench/ocr/generate.py):
//   ocr_eval DATA_DIR ENGINE [--verbose]
// prints the character error rate (NFKC, white space removed on both sides), the line recall (a
// truth line counts as found when it occurs in the recognised text with at most 10 % edits) and
// the median milliseconds per image, after one untimed run that loads the models.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/ocr/OCRService.h"

using namespace tavrix;

namespace {

std::u32string normalised(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    const icu::UnicodeString n = nfkc->normalize(icu::UnicodeString::fromUTF8(utf8), status);
    std::u32string out;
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
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = anywhere ? 0 : j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return anywhere ? *std::min_element(row.begin(), row.end()) : row[b.size()];
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: ocr_eval DATA_DIR ppocr|tesseract [--verbose]\n";
        return 2;
    }
    const std::string dir = argv[1];
    const std::string engine = argv[2];
    const bool verbose = argc > 3 && std::string(argv[3]) == "--verbose";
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
    bool warm = false;
    for (const auto& shot : truth) {
        const std::string bytes = readFile(dir + "/" + shot["file"].get<std::string>());
        const auto image = OCRService::decodeImage(bytes);
        if (!image) {
            std::cerr << "cannot decode " << shot["file"] << "\n";
            return 1;
        }
        if (!warm) {
            (void)OCRService::recognizeText(*image); // loads the models on every thread that will run
            warm = true;
        }
        const auto started = std::chrono::steady_clock::now();
        const auto text = OCRService::recognizeText(*image);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (!text) {
            std::cerr << text.error().description() << "\n";
            return 1;
        }
        times.push_back(ms);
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
            boxes.push_back(OCRService::normalisedBoxes({r}, image->width, image->height).front());
        }
        const std::u32string expected = normalised(OCRService::assembleReadingOrder(boxes));
        const std::u32string got = normalised(*text);
        const std::size_t e = editDistance(expected, got);
        errors += e;
        characters += expected.size();
        std::size_t found = 0;
        for (const auto& line : shot["lines"]) {
            const std::u32string l = normalised(line["text"].get<std::string>());
            if (editDistance(l, got, true) * 10 <= l.size()) {
                ++found;
            }
        }
        linesFound += found;
        lines += shot["lines"].size();
        if (verbose) {
            std::cout << shot["file"].get<std::string>() << "  CER " << std::fixed << std::setprecision(2)
                      << 100.0 * e / std::max<std::size_t>(1, expected.size()) << " %  lines " << found << "/"
                      << shot["lines"].size() << "  " << std::setprecision(0) << ms << " ms\n";
            if (e > 0) {
                std::cout << "  recognised: " << *text << "\n";
            }
        }
    }
    const auto median = [](std::vector<double> v) {
        if (v.empty()) {
            return 0.0;
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::cout << std::left << std::setw(11) << engine << " images " << truth.size() << "  CER " << std::fixed
              << std::setprecision(2) << 100.0 * errors / std::max<std::size_t>(1, characters) << " %  line recall "
              << std::setprecision(3) << static_cast<double>(linesFound) / std::max<std::size_t>(1, lines)
              << "  median " << std::setprecision(0) << median(times) << " ms/image  1080p median "
              << median(fullHdTimes) << " ms\n";
    return 0;
}
