// The embedded page files, as the build embeds the self-test page: lookup, unpacking, media
// types and the policy header.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/context.hpp"
#include "shell/page_server.hpp"

namespace orvel::shell {
namespace {

// Binary mode keeps the bytes as they are for exact comparison. A file that can't be opened is
// recorded as a failure, but the test goes on with an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), {}};
}

// A failed unpack is recorded as a failure and yields an empty string, so the caller can go on
// comparing.
std::string unpacked_text(const PageFile& file) {
    auto bytes = unpack(file);
    EXPECT_TRUE(bytes) << file.path;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(PageLookup, MatchesOnlyTheExactPath) {
    const PageTable& table = embedded_pages();
    struct Case {
        const char* path;
        bool found;
    };
    // Paths aren't normalised or decoded: a query, a trailing slash, a dot segment, a percent
    // escape or another case makes a different path, which finds nothing.
    const Case cases[] = {
        {"/index.html", true},         {"/assets/selftest.js", true}, {"/assets/shell.js", true},
        {"/Index.html", false},        {"/INDEX.HTML", false},        {"index.html", false},
        {"/index.html/", false},       {"//index.html", false},       {"/./index.html", false},
        {"/assets/../index.html", false}, {"/index.htm", false},      {"/index.html ", false},
        {"/", false},                  {"", false},                   {"/assets/", false},
        {"/index.html?x=1", false},    {"/%69ndex.html", false},
    };
    for (const auto& c : cases) {
        const PageFile* file = find_page(table, c.path);
        EXPECT_EQ(file != nullptr, c.found) << '"' << c.path << '"';
        if (file) {
            EXPECT_EQ(file->path, c.path);
        }
    }
}

TEST(PageLookup, EntryIsTheIndexDocument) {
    EXPECT_EQ(embedded_pages().entry, "/index.html");
    EXPECT_NE(find_page(embedded_pages(), embedded_pages().entry), nullptr);
    EXPECT_TRUE(embedded_pages().console_to_stdout);  // the test page's table, not the product's
}

TEST(PageUnpack, GivesBackTheExactFileBytes) {
    const PageTable& table = embedded_pages();
    struct Case {
        const char* path;
        std::string source;
    };
    // The macros are string literals joined to the path at compile time. shell.js is compared with
    // the file in the web source tree, the other two with the self-test page's own files.
    const Case cases[] = {
        {"/index.html", ORVEL_SELFTEST_PAGE "/index.html"},
        {"/assets/selftest.js", ORVEL_SELFTEST_PAGE "/assets/selftest.js"},
        {"/assets/shell.js", ORVEL_SOURCE_DIR "/web/src/shell.js"},
    };
    for (const auto& c : cases) {
        const PageFile* file = find_page(table, c.path);
        ASSERT_NE(file, nullptr) << c.path;
        EXPECT_EQ(unpacked_text(*file), read_file(c.source)) << c.path;
    }
}

TEST(PageUnpack, RefusesStreamsThatDoNotMatchTheirRecord) {
    // "abc" as Node's raw Brotli stream, and the one-byte stream of an empty file.
    static const unsigned char abc[] = {0x0b, 0x01, 0x80, 0x61, 0x62, 0x63, 0x03};
    static const unsigned char empty[] = {0x3b};
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
    struct Case {
        const char* what;
        PageFile file;
        // nullopt means refused; an empty string is a valid result, the contents of an empty file.
        std::optional<std::string> expected;
    };
    // The unpacked length must equal the recorded size, so 4 and 2 both fail for the three bytes
    // of abc. An empty file still needs its one-byte stream: no bytes at all is refused even with
    // a recorded size of 0.
    const Case cases[] = {
        {"intact", {"/a.txt", abc, 3}, "abc"},
        {"empty file", {"/e.txt", empty, 0}, ""},
        {"recorded larger", {"/a.txt", abc, 4}, std::nullopt},
        {"recorded smaller", {"/a.txt", abc, 2}, std::nullopt},
        {"truncated stream", {"/a.txt", std::span(abc, 4), 3}, std::nullopt},
        {"not a stream", {"/g.txt", garbage, 3}, std::nullopt},
        {"no bytes at all", {"/n.txt", {}, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto bytes = unpack(c.file);
        ASSERT_EQ(bytes.has_value(), c.expected.has_value()) << c.what;
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.expected) << c.what;
        }
    }
}

TEST(MediaType, FollowsTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The extension is matched in lower case, in the last path segment, and needs a name before
    // it: /assets/x.JS, /dir.html/file and /assets/.js fall back to the generic type, as does the
    // unlisted .woff.
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-BcU7T-kT.js", "text/javascript"},
        {"/assets/index-BEXC7h1L.css", "text/css"},
        {"/assets/space-grotesk-latin-wght-normal-BhU9QXUp.woff2", "font/woff2"},
        {"/licenses/jetbrains-mono.txt", "text/plain"},
        {"/assets/x.woff", "application/octet-stream"},
        {"/assets/x.JS", "application/octet-stream"},
        {"/assets/.js", "application/octet-stream"},
        {"/assets/html", "application/octet-stream"},
        {"/dir.html/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(media_type(c.path), c.type) << c.path;
}

// Commands travel through the message handler, so no connection is allowed at all.
TEST(Policy, FiveDirectivesInOrderAndNoConnection) {
    const auto policy = build_context().content_security_policy;
    EXPECT_EQ(policy,
              "default-src 'self'; connect-src 'none'; style-src 'self'; font-src 'self' data:; "
              "img-src 'self' data:");
}

TEST(Policy, ScriptSourceOnlyOnTheEntry) {
    const Context context = build_context();
    const PageTable& table = *context.pages;
    const std::string base(context.content_security_policy);
    // The entry's header extends the base policy with a script source that carries the table's
    // hash. The other paths tried below get no header at all, even the existing scripts.
    EXPECT_EQ(policy_header(base, table, "/index.html"),
              base + "; script-src 'self' " + std::string(table.script_hash));
    for (const char* path : {"/assets/selftest.js", "/assets/shell.js", "/Index.html", "/missing"})
        EXPECT_EQ(policy_header(base, table, path), std::nullopt) << path;
}

TEST(Policy, ScriptHashIsTheModulesSha256) {
    const std::string module = read_file(ORVEL_SELFTEST_PAGE "/assets/selftest.js");
    GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(module.data()), static_cast<gssize>(module.size()));
    guint8 digest[32];
    // Passed in as the buffer's size and set to the number of bytes written, which for SHA-256 is
    // 32 and fills digest.
    gsize length = sizeof digest;
    g_checksum_get_digest(sum, digest, &length);
    g_checksum_free(sum);
    gchar* base64 = g_base64_encode(digest, length);
    // A content security policy writes a hash source as the algorithm, a dash and the Base64
    // digest, all within single quotes.
    const std::string expected = "'sha256-" + std::string(base64) + "'";
    g_free(base64);

    EXPECT_EQ(embedded_pages().script_hash, expected);
    // The opening quote with sha256- is 8 characters, 32 bytes make 44 in Base64, and the closing
    // quote adds 1: 8 + 44 + 1 = 53.
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_TRUE(embedded_pages().entry_inline_hashes.empty());
}

}  // namespace
}  // namespace orvel::shell
