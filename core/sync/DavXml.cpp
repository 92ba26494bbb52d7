/*
 * Turns the bytes of a WebDAV multistatus answer into nested response, propstat and property
 * records in one forward pass, and escapes text for XML output. The parser keeps a stack of the
 * open elements: the start of an element may open a record, and its end files the collected text
 * in the record that is open. Raw pointers mark the open response, propstat and property. Lookup
 * in the result skips propstats that carry a failure status.
 */
#include "core/sync/DavXml.h"

#include <libxml/xmlreader.h>
#include <memory>

namespace tavrix::sync::dav {

namespace {

struct ReaderDeleter
{
    void operator()(xmlTextReader* r) const
    {
        xmlFreeTextReader(r);
    }
};

std::string_view view(const xmlChar* s)
{
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Both searches use the same character set, so once a first non-blank is found a last one exists
// too: " ab " gives first 1, last 2 and a length of 2.
std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads the three characters after the first space and gives 0 when they are missing or not all
// digits. With the space at index 8, indexes 9 to 11 build 4, 40, 404.
int statusOf(std::string_view line)
{
    // "HTTP/1.1 404 Not Found"
    const auto space = line.find(' ');
    if (space == std::string_view::npos || space + 4 > line.size()) {
        return 0;
    }
    int code = 0;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            return 0;
        }
        code = code * 10 + (line[i] - '0');
    }
    return code;
}

void silence(void*, const char*, ...) {}

} // namespace

// A propstat without a status (0) counts as usable. The first match in document order wins, and
// the pointer leads into propstats, so it lasts only while those vectors stay unchanged.
const Property* Response::property(std::string_view ns, std::string_view name) const
{
    for (const PropStat& p : propstats) {
        if (p.status != 0 && (p.status < 200 || p.status > 299)) {
            continue;
        }
        for (const Property& q : p.properties) {
            if (q.ns == ns && q.name == name) {
                return &q;
            }
        }
    }
    return nullptr;
}

std::optional<Multistatus> parseMultistatus(std::string_view bytes)
{
    // xmlReaderForMemory takes the length as an int, so a larger size would not survive the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    xmlSetGenericErrorFunc(nullptr, &silence);
    std::unique_ptr<xmlTextReader, ReaderDeleter> reader(
        xmlReaderForMemory(bytes.data(),
                           static_cast<int>(bytes.size()),
                           nullptr,
                           nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) {
        return std::nullopt;
    }
    xmlTextReader* r = reader.get();
    Multistatus out;
    bool sawRoot = false;
    // Where the reader is: the element names from the root down ("ns name").
    struct Open
    {
        std::string ns;
        std::string name;
    };
    std::vector<Open> stack;
    Response* response = nullptr;
    PropStat* propstat = nullptr;
    Property* property = nullptr;
    // Stack depth of the open property, itself included: 5 for multistatus, response, propstat,
    // prop, resourcetype.
    std::size_t propertyDepth = 0;
    std::string text; // character data of the innermost element of interest
    const auto is = [](const Open& o, std::string_view ns, std::string_view name) {
        return o.ns == ns && o.name == name;
    };
    const auto closeElement = [&] {
        // A copy, because pop_back destroys the original while the branches below still compare
        // its name.
        const Open closing = stack.back();
        const std::size_t depth = stack.size();
        stack.pop_back();
        const Open* parent = stack.empty() ? nullptr : &stack.back();
        // The end of the property is told by depth, not by name, since an element of the same name
        // may be nested inside it.
        if (property && depth == propertyDepth) {
            property->text = trimmed(property->text);
            property = nullptr;
        } else if (property && is(closing, kDav, "href")) {
            // The buffer is cleared at each tag, so it holds this href's own characters, while
            // property->text gathers those of the whole subtree.
            property->hrefs.push_back(trimmed(text));
        } else if (!property && response && parent && is(*parent, kDav, "response") && is(closing, kDav, "href")) {
            response->href = trimmed(text);
        } else if (!property && response && parent && is(*parent, kDav, "response") && is(closing, kDav, "status")) {
            response->status = statusOf(trimmed(text));
        } else if (!property && propstat && parent && is(*parent, kDav, "propstat") && is(closing, kDav, "status")) {
            propstat->status = statusOf(trimmed(text));
        } else if (is(closing, kDav, "propstat")) {
            propstat = nullptr;
        } else if (is(closing, kDav, "response")) {
            response = nullptr;
        } else if (parent && is(*parent, kDav, "multistatus") && is(closing, kDav, "sync-token")) {
            out.syncToken = trimmed(text);
        }
        text.clear();
    };
    int ret = 0;
    while ((ret = xmlTextReaderRead(r)) == 1) {
        const int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            Open o{std::string(view(xmlTextReaderConstNamespaceUri(r))),
                   std::string(view(xmlTextReaderConstLocalName(r)))};
            const bool empty = xmlTextReaderIsEmptyElement(r) != 0;
            if (stack.empty()) {
                if (!is(o, kDav, "multistatus")) {
                    return std::nullopt;
                }
                sawRoot = true;
            }
            const Open* parent = stack.empty() ? nullptr : &stack.back();
            text.clear();
            if (property) {
                // True for direct children only. The new element is not on the stack yet, so with
                // propertyDepth 5 a child arrives at size 5 and a grandchild at 6.
                if (stack.size() + 1 == propertyDepth + 1) {
                    property->children.push_back(o.ns + " " + o.name);
                    if (o.ns == kCalDav && o.name == "comp") {
                        // The attribute comes back as an allocated string that the caller owns,
                        // hence the copy into components before xmlFree.
                        if (xmlChar* name = xmlTextReaderGetAttribute(r, BAD_CAST "name")) {
                            property->components.emplace_back(view(name));
                            xmlFree(name);
                        }
                    }
                }
            } else if (parent && is(*parent, kDav, "multistatus") && is(o, kDav, "response")) {
                out.responses.emplace_back();
                // Growing the vector may move earlier responses, so the pointer is taken afresh
                // after the insertion.
                response = &out.responses.back();
            } else if (response && parent && is(*parent, kDav, "response") && is(o, kDav, "propstat")) {
                response->propstats.emplace_back();
                propstat = &response->propstats.back();
            } else if (propstat && parent && is(*parent, kDav, "prop")) {
                propstat->properties.push_back(Property{o.ns, o.name, {}, {}, {}, {}});
                property = &propstat->properties.back();
                propertyDepth = stack.size() + 1;
            }
            // Pushed last, because the tests above need the parent on top and the push may
            // invalidate the parent pointer.
            stack.push_back(std::move(o));
            // The reader reports no end event for a self-closing element, so it is closed here;
            // otherwise the stack would stay one too deep.
            if (empty) {
                closeElement();
            }
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            if (stack.empty()) {
                return std::nullopt;
            }
            closeElement();
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                   type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
            // The value belongs to the reader and lasts only until the next read, so it is copied
            // at once.
            const std::string_view value = view(xmlTextReaderConstValue(r));
            text.append(value);
            if (property) {
                property->text.append(value);
            }
        }
    }
    // The last read gives 0 at the end of the document and a negative value on a parse error. A
    // document cut off midway is refused whole instead of yielding the responses read so far.
    if (ret != 0 || !sawRoot || !stack.empty()) {
        return std::nullopt;
    }
    return out;
}

// Works in one pass, so text that is already escaped gets escaped a second time. Single quotes
// stay as they are, so inside an attribute the result fits double quotes only.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace tavrix::sync::dav
