/*
 * Turns encoded picture bytes into RGBA pixels for recognition, and RGBA pixels back into JPEG
 * data. Decoding is steered by the leading bytes: GIF and HEIF go to their own libraries, while
 * the other formats must first have their declared size read from the header and checked, so that
 * no pixel buffer is allocated for an oversized claim. Above the working size, a PNG is averaged
 * down while it is read, a JPEG is decoded at reduced scale, and the rest is refused. Undecodable
 * input gives an empty optional. Calls share no state except OpenCV's process-wide log level, set
 * by the first decode.
 */
#include <cmath>
#include <cstring>

#include <csetjmp>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include "core/ocr/OCRInternals.h"

namespace tavrix {

namespace ocr {

namespace {

// The caller must know that at + 3 lies inside the data, since string_view's [] checks nothing.
// Each byte passes through unsigned char because plain char may be signed, and a byte of 0x80 or
// more would then fill the higher bits with ones.
std::uint32_t be32(std::string_view b, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<unsigned char>(b[at + 3]);
}
std::uint32_t le16(std::string_view b, std::size_t at)
{
    return static_cast<unsigned char>(b[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
// Low half first: the bytes 10 27 00 00 (hex) give 0x2710 | 0 << 16 = 10000.
std::uint32_t le32(std::string_view b, std::size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// Hops from segment to segment, starting after the two-byte start marker, until a frame header
// turns up; that header stores the height before the width. Entropy-coded data is not searched,
// because the frame header comes before it.
std::optional<std::pair<long long, long long>> jpegDimensions(std::string_view b)
{
    std::size_t i = 2;
    // Keeps b[i + 8], the furthest byte read below, inside the data.
    while (i + 9 < b.size()) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) {
            return std::nullopt;
        }
        const unsigned char marker = static_cast<unsigned char>(b[i + 1]);
        // A marker may be preceded by extra 0xFF fill bytes. Moving on by one byte lets the last
        // of them serve as the marker's prefix.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const std::size_t length =
            static_cast<std::size_t>(static_cast<unsigned char>(b[i + 2])) << 8 | static_cast<unsigned char>(b[i + 3]);
        // C4, C8 and CC lie in the same range but are not frame headers (Huffman tables, a
        // reserved code, arithmetic coding conditions).
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            const long long h = static_cast<unsigned char>(b[i + 5]) << 8 | static_cast<unsigned char>(b[i + 6]);
            const long long w = static_cast<unsigned char>(b[i + 7]) << 8 | static_cast<unsigned char>(b[i + 8]);
            return std::pair{w, h};
        }
        // The length counts its own two bytes, so a smaller value can only come from damaged data.
        if (length < 2) {
            return std::nullopt;
        }
        // The two marker bytes are not part of the length: a segment at 2 with length 16 puts the
        // next marker at 20.
        i += 2 + length;
    }
    return std::nullopt;
}

// Looks through the first image directory only, in the byte order named by the first letter. The
// caller has already checked the signature and that the 8 header bytes are there.
std::optional<std::pair<long long, long long>> tiffDimensions(std::string_view b)
{
    const bool little = b[0] == 'I';
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? le16(b, at)
                      : (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8 |
                         static_cast<unsigned char>(b[at + 1]));
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? le32(b, at) : be32(b, at); };
    const std::size_t ifd = u32(4);
    // The offset comes from the file, so it has to be checked before the entry count is read
    // through it.
    if (ifd + 2 > b.size()) {
        return std::nullopt;
    }
    const std::size_t entries = u16(ifd);
    long long w = -1;
    long long h = -1;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (at + 12 > b.size()) {
            return std::nullopt;
        }
        const std::uint32_t tag = u16(at);
        const std::uint32_t type = u16(at + 2);
        // A 16-bit value (type 3) sits in the first two bytes of the four-byte field. Read as 32
        // bits in a big-endian file, a width of 800 would come out as 800 << 16 = 52428800.
        const std::uint32_t value = type == 3 ? u16(at + 8) : u32(at + 8);
        if (tag == 256) {
            w = value;
        } else if (tag == 257) {
            h = value;
        }
    }
    // -1 marks a tag that was not found. A stored zero passes here and is turned down by
    // withinLimit.
    if (w < 0 || h < 0) {
        return std::nullopt;
    }
    return std::pair{w, h};
}

// Only the real signatures: giflib itself reads anything that starts with "GIF".
bool isGif(std::string_view b)
{
    return b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a";
}

} // namespace

// Returns width and height as the file declares them, without decoding anything; they may be zero,
// negative or huge, so the caller has to check them. The size test of each branch covers the
// furthest byte that branch reads.
std::optional<std::pair<long long, long long>> headerDimensions(std::string_view b)
{
    if (b.size() >= 24 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) {
        // The signature takes 8 bytes, then the length and type of the first chunk take 4 each, so
        // the width starts at 16.
        return std::pair<long long, long long>{be32(b, 16), be32(b, 20)};
    }
    if (b.size() >= 10 && isGif(b)) {
        return std::pair<long long, long long>{le16(b, 6), le16(b, 8)};
    }
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        // A negative height means rows stored top to bottom, so only its magnitude counts. It is
        // widened to long long before llabs, which keeps even -2147483648 representable. The width
        // keeps its sign, and a negative one fails withinLimit.
        const auto h = static_cast<std::int32_t>(le32(b, 22));
        return std::pair<long long, long long>{static_cast<std::int32_t>(le32(b, 18)), std::llabs(h)};
    }
    if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8) {
        return jpegDimensions(b);
    }
    if (b.size() >= 30 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") {
        const std::string_view chunk = b.substr(12, 4);
        if (chunk == "VP8 ") {
            // The upper two bits of each 16-bit field are a scaling hint, not part of the size.
            return std::pair<long long, long long>{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
        }
        if (chunk == "VP8L" && b.size() >= 25) {
            // Two 14-bit fields packed together, each holding the size minus one: 800 x 600 is
            // stored as 799 | 599 << 14.
            const std::uint32_t bits = le32(b, 21);
            return std::pair<long long, long long>{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
        if (chunk == "VP8X") {
            // Two 24-bit fields; the height's last byte is the header's 30th.
            const long long w = 1 + (le16(b, 24) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[26])) << 16);
            const long long h = 1 + (le16(b, 27) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[29])) << 16);
            return std::pair{w, h};
        }
        return std::nullopt;
    }
    if (b.size() >= 8 &&
        (b.substr(0, 4) == std::string_view("II*\0", 4) || b.substr(0, 4) == std::string_view("MM\0*", 4))) {
        return tiffDimensions(b);
    }
    return std::nullopt;
}

// Flattens the alpha, which JPEG cannot store. The image must not be empty: its buffer is wrapped
// without a copy and read for the full width and height. The const_cast only satisfies cv::Mat's
// constructor, as nothing writes through that header.
cv::Mat toBGR(const Image& image)
{
    const cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<std::uint8_t*>(image.rgba.data()));
    cv::Mat bgr(image.height, image.width, CV_8UC3);
    for (int y = 0; y < image.height; ++y) {
        const auto* in = rgba.ptr<cv::Vec4b>(y);
        auto* out = bgr.ptr<cv::Vec3b>(y);
        for (int x = 0; x < image.width; ++x) {
            // The 127 added below rounds the division to the nearest value: black at alpha 128
            // gives (0 + 255 * 127 + 127) / 255 = 127, and at alpha 0 it gives 255, pure white.
            const int a = in[x][3];
            // Straight alpha over white.
            const auto over = [a](int c) { return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255); };
            // The indices 2, 1, 0 swap RGB into OpenCV's BGR order. The opaque case is a shortcut
            // with the same result as the formula.
            out[x] = a == 255 ? cv::Vec3b(in[x][2], in[x][1], in[x][0])
                              : cv::Vec3b(over(in[x][2]), over(in[x][1]), over(in[x][0]));
        }
    }
    return bgr;
}

namespace {

bool withinLimit(long long w, long long h)
{
    // The sides are tested before the product, so it is at most 65535 * 65535 and cannot overflow
    // long long.
    return w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= OCRService::kMaxDecodedPixels;
}

// Formats decoded whole (GIF frames, HEIC) stay within the working size: held whole, anything
// larger would take more memory than the rest of recognition.
bool fitsWhole(long long w, long long h)
{
    return withinLimit(w, h) && w * h <= OCRService::kMaxRecognitionPixels;
}

// GIF: the first frame, on a canvas clipped to it (the logical screen around it can claim 65535
// x 65535 pixels for a frame of six); transparent pixels stay transparent.
std::optional<Image> decodeGif(std::string_view bytes)
{
    struct Reader
    {
        std::string_view data;
        std::size_t at = 0;
    } reader{bytes, 0};
    // giflib pulls its input through this callback. At the end of the data it returns fewer bytes
    // than asked for, which giflib takes as a read error.
    const auto read = [](GifFileType* gif, GifByteType* out, int n) -> int {
        auto* r = static_cast<Reader*>(gif->UserData);
        const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), r->data.size() - r->at);
        std::memcpy(out, r->data.data() + r->at, take);
        r->at += take;
        return static_cast<int>(take);
    };
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read, &error);
    if (!gif) {
        return std::nullopt;
    }
    // Closes the decoder on every return below, the successful one included.
    struct Closer
    {
        GifFileType* g;
        ~Closer()
        {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer{gif};
    // Palette indices start at 0, so -1 matches none and every pixel stays opaque unless an
    // extension says otherwise.
    int transparent = -1;
    // Records are handled in file order: extensions ahead of the first frame may set the
    // transparent index, and that frame ends the loop by returning. A terminator met first means
    // there is no picture.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return std::nullopt;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return std::nullopt;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                return std::nullopt;
            }
            // ext[0] is the length of the block; bit 0 of ext[1] tells whether the transparent
            // index in ext[4] counts.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) {
                transparent = ext[4];
            }
            // The remaining sub-blocks have to be consumed until giflib hands back null, or the
            // next record type would be read from the middle of the extension.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    return std::nullopt;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) {
            return std::nullopt;
        }
        const GifImageDesc& d = gif->Image;
        // A frame's own palette takes precedence over the global one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0 || d.Left + d.Width > gif->SWidth ||
            d.Top + d.Height > gif->SHeight || !fitsWhole(d.Width, d.Height)) {
            return std::nullopt;
        }
        Image image;
        image.width = d.Width;
        image.height = d.Height;
        // The zero fill is what makes skipped pixels transparent.
        image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
        std::vector<GifPixelType> row(static_cast<std::size_t>(d.Width));
        std::vector<int> rows(static_cast<std::size_t>(d.Height));
        // Interlaced frames store their lines in four passes, and rows[i] is the picture row of
        // the i-th stored line. For height 10 the order is 0 8, 4, 2 6, 1 3 5 7 9.
        if (d.Interlace) {
            int k = 0;
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
                for (int y = start; y < d.Height; y += step) {
                    rows[static_cast<std::size_t>(k++)] = y;
                }
            }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                rows[static_cast<std::size_t>(y)] = y;
            }
        }
        for (int i = 0; i < d.Height; ++i) {
            if (DGifGetLine(gif, row.data(), d.Width) == GIF_ERROR) {
                return std::nullopt;
            }
            std::uint8_t* out =
                image.rgba.data() + static_cast<std::size_t>(rows[static_cast<std::size_t>(i)]) * image.width * 4;
            for (int x = 0; x < d.Width; ++x, out += 4) {
                const int index = row[static_cast<std::size_t>(x)];
                // An index beyond the palette is left transparent too, instead of reading past the
                // colour table.
                if (index == transparent || index >= map->ColorCount) {
                    continue;
                }
                out[0] = map->Colors[index].Red;
                out[1] = map->Colors[index].Green;
                out[2] = map->Colors[index].Blue;
                out[3] = 255;
            }
        }
        return image;
    }
}

std::optional<Image> decodeHeif(std::string_view bytes)
{
    heif_context* ctx = heif_context_alloc();
    // Releases what has been obtained so far, on every return: the image, then its handle, then
    // the context they came from.
    struct Guard
    {
        heif_context* ctx = nullptr;
        heif_image_handle* handle = nullptr;
        heif_image* image = nullptr;
        ~Guard()
        {
            if (image) {
                heif_image_release(image);
            }
            if (handle) {
                heif_image_handle_release(handle);
            }
            heif_context_free(ctx);
        }
    } g{ctx};
    // The context refers to the caller's bytes instead of copying them, so they must stay in place
    // until the guard frees it.
    if (heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(ctx, &g.handle).code != heif_error_Ok) {
        return std::nullopt;
    }
    const int w = heif_image_handle_get_width(g.handle);
    const int h = heif_image_handle_get_height(g.handle);
    // The size is checked on the handle, before the decoder allocates the whole picture.
    if (!fitsWhole(w, h) ||
        heif_decode_image(g.handle, &g.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok) {
        return std::nullopt;
    }
    int stride = 0;
    const std::uint8_t* data = heif_image_get_plane_readonly(g.image, heif_channel_interleaved, &stride);
    // The copy below relies on w and h, so the decoded plane must really have that size.
    if (!data || heif_image_get_width(g.image, heif_channel_interleaved) != w ||
        heif_image_get_height(g.image, heif_channel_interleaved) != h) {
        return std::nullopt;
    }
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    // The decoder may pad its rows (stride above w * 4) while Image has no padding, hence a copy
    // per row.
    for (int y = 0; y < h; ++y) {
        std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * w * 4,
                    data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(w) * 4);
    }
    return image;
}

// A large PNG read row by row and box-averaged by `factor` on the fly: only the reduced image is
// ever held (a 12000 x 12000 screenshot compresses to 170 KB, and decoded whole takes 1.3 GB).
struct PngJob
{
    std::string_view bytes;
    std::size_t at = 0;
    int factor = 1;
    Image* out = nullptr;
    // Owned here, not in the reading function: libpng leaves it by longjmp on damaged data.
    cv::Mat row;
    // Float sums of up to `factor` rows. They stay exact: withinLimit caps the height at 65535,
    // and 255 * 65535 = 16711425 is below 2^24.
    cv::Mat sums;
    cv::Mat across;
    cv::Mat band;
};

// libpng's input callback. png_error does not return but jumps to the setjmp in readReducedPng, so
// the copy is reached only when n bytes are left.
void readPngBytes(png_structp png, png_bytep out, png_size_t n)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (n > job->bytes.size() - job->at) {
        png_error(png, "truncated");
    }
    std::memcpy(out, job->bytes.data() + job->at, n);
    job->at += n;
}

void quietPngWarning(png_structp, png_const_charp) {}

// Only plain locals between setjmp and libpng's longjmp: the buffers belong to the caller.
bool readReducedPng(PngJob& job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietPngWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error raised further down resumes here with a non-zero setjmp result, so this
    // branch cleans up both for a failed creation and for damaged data.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &job, readPngBytes);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON); // the CRCs of the chunks still hold
#endif
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        // Interlaced rows only make sense with the whole image: too large to read this way.
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Palette, low-bit grey, 16-bit and grey input all become 8-bit RGB, or RGBA where there is
    // transparency. png_read_update_info must follow these requests, so that the channel count and
    // row size below describe the converted rows.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info); // 3 (RGB) or 4 (RGBA) now
    // png_read_row writes rowbytes into job.row, which is created with exactly width * channels
    // bytes.
    if ((channels != 3 && channels != 4) ||
        png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * static_cast<png_size_t>(channels)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int f = job.factor;
    // Rounded up so that a remainder still gets its pixel: 12001 columns at factor 3 give 4001.
    const std::size_t outWidth = (width + f - 1) / f;
    const std::size_t outHeight = (height + f - 1) / f;
    job.out->width = static_cast<int>(outWidth);
    job.out->height = static_cast<int>(outHeight);
    job.out->rgba.resize(outWidth * outHeight * 4);
    job.row.create(1, static_cast<int>(width), CV_8UC(channels));
    job.sums.create(1, static_cast<int>(width), CV_32FC(channels));
    job.sums.setTo(0);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, job.row.data, nullptr);
        cv::accumulate(job.row, job.sums); // each column summed down the band of `f` rows
        // A band closes after `f` rows or at the last row. With height 10 and f = 4 that is at y =
        // 3, 7 and 9; the last band holds 9 % 4 + 1 = 2 rows and is divided by 2, not 4.
        if ((y + 1) % static_cast<png_uint_32>(f) != 0 && y + 1 != height) {
            continue;
        }
        // The band is complete: averaged across by area, then down by its row count.
        const int rows = static_cast<int>(y % static_cast<png_uint_32>(f)) + 1;
        cv::resize(job.sums, job.across, cv::Size(static_cast<int>(outWidth), 1), 0, 0, cv::INTER_AREA);
        job.across.convertTo(job.band, CV_8UC(channels), 1.0 / rows);
        // A header over the band's row in the result. Its size and type already match what copyTo
        // and cvtColor produce, so they write in place instead of allocating a new buffer.
        cv::Mat out(1,
                    static_cast<int>(outWidth),
                    CV_8UC4,
                    job.out->rgba.data() + (y / static_cast<png_uint_32>(f)) * outWidth * 4);
        if (channels == 4) {
            job.band.copyTo(out);
        } else {
            cv::cvtColor(job.band, out, cv::COLOR_RGB2RGBA);
        }
        job.sums.setTo(0);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Owns the result and the working buffers, so a longjmp inside readReducedPng skips none of their
// destructors. Allocation failures and OpenCV errors become an empty result.
std::optional<Image> decodePngReduced(std::string_view bytes, int factor)
{
    Image image;
    PngJob job;
    job.bytes = bytes;
    job.factor = factor;
    job.out = &image;
    try {
        if (!readReducedPng(job)) {
            return std::nullopt;
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    return image;
}

// The smallest whole reduction that brings `pixels` to the working size.
int reductionFor(long long pixels)
{
    int f = 1;
    // For five times the working size, f = 2 still leaves 5 / 4 of it and f = 3 leaves 5 / 9, so
    // the answer is 3.
    while (pixels / (static_cast<long long>(f) * f) > OCRService::kMaxRecognitionPixels) {
        ++f;
    }
    return f;
}

// Such files open with a box: four bytes of size, "ftyp", then the major brand. Only the major
// brand is compared, not the compatible ones listed after it.
bool looksLikeHeif(std::string_view b)
{
    if (b.size() < 12 || b.substr(4, 4) != "ftyp") {
        return false;
    }
    const std::string_view brand = b.substr(8, 4);
    return brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
           brand == "heis" || brand == "hevc" || brand == "avif";
}

} // namespace

} // namespace ocr

std::optional<Image> ocr::decodeImage(std::string_view bytes)
{
    // A damaged file is an answer (nothing), not something to print on the terminal.
    static const bool quiet = [] {
        // Runs once, on the first call, and lowers the log level for all OpenCV use in the
        // process.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
        return true;
    }();
    (void)quiet;
    if (bytes.empty()) {
        return std::nullopt;
    }
    // GIF and HEIF are taken out before the header check. A GIF header gives the logical screen,
    // which may be far larger than the frame, and headerDimensions does not know HEIF; both
    // decoders check the size themselves.
    if (ocr::isGif(bytes)) {
        return ocr::decodeGif(bytes);
    }
    if (ocr::looksLikeHeif(bytes)) {
        return ocr::decodeHeif(bytes);
    }
    const auto size = ocr::headerDimensions(bytes);
    if (!size || !ocr::withinLimit(size->first, size->second)) {
        return std::nullopt; // not a format we read, or one too large to hold
    }
    const long long pixels = size->first * size->second;
    // One byte is enough to tell the formats apart here, because headerDimensions has already
    // matched the full signature.
    const bool isPng = bytes[0] == '\x89';
    const bool isJpeg = static_cast<unsigned char>(bytes[0]) == 0xFF;
    int reduction = 1;
    if (pixels > OCRService::kMaxRecognitionPixels) {
        // Above the working size only what recognition uses is decoded: PNG box-averaged row by
        // row, JPEG through libjpeg's scaled decoding. Other formats have no reduced decoding
        // here and are refused rather than held whole.
        if (isPng) {
            return ocr::decodePngReduced(bytes, ocr::reductionFor(pixels));
        }
        if (!isJpeg) {
            return std::nullopt;
        }
        // libjpeg's scaled decoding is used at 1/2, 1/4 and 1/8, so the factor is rounded up to
        // one of these: 3 becomes 4, 5 becomes 8. A picture that needs more than 8 is tried at 8
        // and refused if it is still too large.
        reduction = std::min(8, ocr::reductionFor(pixels));
        reduction = reduction <= 2 ? 2 : reduction <= 4 ? 4 : 8;
        if (pixels / (static_cast<long long>(reduction) * reduction) > OCRService::kMaxRecognitionPixels) {
            return std::nullopt;
        }
    }
    try {
        // Wraps the input without a copy; imdecode only reads it.
        const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
        // JPEG has no alpha, and reading it as colour applies its EXIF orientation.
        const int flags = !isJpeg          ? cv::IMREAD_UNCHANGED
                          : reduction == 2 ? cv::IMREAD_REDUCED_COLOR_2
                          : reduction == 4 ? cv::IMREAD_REDUCED_COLOR_4
                          : reduction == 8 ? cv::IMREAD_REDUCED_COLOR_8
                                           : cv::IMREAD_COLOR;
        cv::Mat decoded = cv::imdecode(encoded, flags);
        if (decoded.empty()) {
            return std::nullopt;
        }
        if (decoded.depth() == CV_16U) {
            // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit one.
            decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
        } else if (decoded.depth() != CV_8U) {
            // Other depths, such as floating point, have no fixed range, so the smallest value is
            // stretched to 0 and the largest to 255.
            cv::normalize(decoded, decoded, 0, 255, cv::NORM_MINMAX, CV_8U);
        }
        int code = 0;
        // OpenCV delivers colour as BGR. Sources without alpha become fully opaque, and other
        // channel counts are refused.
        switch (decoded.channels()) {
        case 1:
            code = cv::COLOR_GRAY2RGBA;
            break;
        case 3:
            code = cv::COLOR_BGR2RGBA;
            break;
        case 4:
            code = cv::COLOR_BGRA2RGBA;
            break;
        default:
            return std::nullopt;
        }
        // Converted straight into the image's own buffer: one copy of the pixels besides OpenCV's.
        Image image;
        // Taken from the decoded picture, not the header: a reduced JPEG is smaller, and EXIF
        // rotation can swap its sides.
        image.width = decoded.cols;
        image.height = decoded.rows;
        image.rgba.resize(static_cast<std::size_t>(decoded.cols) * decoded.rows * 4);
        cv::Mat rgba(decoded.rows, decoded.cols, CV_8UC4, image.rgba.data());
        cv::cvtColor(decoded, rgba, code);
        return image;
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::string> ocr::jpegData(const Image& image, double maxDimension, double quality)
{
    // Written as a negation so that NaN is refused along with zero and negative limits.
    if (image.isEmpty() || !(maxDimension > 0)) {
        return std::nullopt;
    }
    try {
        cv::Mat bgr = ocr::toBGR(image);
        const auto [w, h] = OCRService::jpegTargetSize(image.width, image.height, maxDimension);
        if (w != image.width || h != image.height) {
            cv::Mat scaled;
            cv::resize(bgr, scaled, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            bgr = std::move(scaled);
        }
        std::vector<uchar> out;
        // Quality is a share of one: 0.8 becomes 80, and 1.5 is clamped to 100.
        const int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 0, 100);
        if (!cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, q})) {
            return std::nullopt;
        }
        return std::string(out.begin(), out.end());
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

} // namespace tavrix
