#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// WebDAV multistatus answers (RFC 4918, 6578, 4791) read with libxml2's streaming reader:
// namespaces resolved, no entities expanded, nothing fetched from the network.
namespace tavrix::sync::dav {

inline constexpr std::string_view kDav = "DAV:";
inline constexpr std::string_view kCalDav = "urn:ietf:params:xml:ns:caldav";

// One property of a propstat.
struct Property
{
    std::string ns;
    std::string name;
    std::string text;                    // all character data inside, trimmed (getetag, calendar-data, ...)
    std::vector<std::string> hrefs;      // the DAV:href elements inside (principal, home set)
    std::vector<std::string> children;   // "ns name" of the direct child elements (resourcetype)
    std::vector<std::string> components; // the name attributes of CALDAV:comp children
};

struct PropStat
{
    int status = 0; // the HTTP status of the propstat, 0 when it has none
    std::vector<Property> properties;
};

struct Response
{
    std::string href;
    int status = 0; // a response-level status (sync-collection: 404 = removed), else 0
    std::vector<PropStat> propstats;

    // The property `ns name` of a 2xx propstat, or nothing.
    const Property* property(std::string_view ns, std::string_view name) const;
};

struct Multistatus
{
    std::vector<Response> responses;
    std::string syncToken; // the multistatus' own DAV:sync-token
};

// Nothing when the bytes are not a well-formed multistatus.
std::optional<Multistatus> parseMultistatus(std::string_view bytes);

// An XML text node's content escaped.
std::string escaped(std::string_view text);

} // namespace tavrix::sync::dav
