// The getdents64 batch walker on batches built by hand: a record's length is the kernel's word,
// and a batch that lies about it must not lead the walk outside the batch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "util/linux/sysfs.hpp"

namespace orvel::sysfs {
namespace {

// A linux_dirent64 record: `name`, a NUL and padding to 8 bytes, cut or padded to `size` when
// given; its length field says `reclen`, or the record's size when not given.
void add_record(std::string& batch, std::string_view name, int reclen = -1, std::size_t size = 0) {
    std::string record(19, '\0');
    record.append(name);
    record.push_back('\0');
    record.resize(size ? size : (record.size() + 7) / 8 * 8, '\0');
    const auto length = static_cast<std::uint16_t>(reclen < 0 ? record.size() : static_cast<std::size_t>(reclen));
    std::memcpy(record.data() + 16, &length, sizeof length);
    batch += record;
}

std::vector<std::string> walk(const std::string& batch) {
    std::vector<std::string> names;
    const long len = static_cast<long>(batch.size());
    long pos = 0;
    for (int guard = 0; pos < len && guard < 64; ++guard) {
        std::string_view name = next_dir_name(batch.data(), len, pos);
        EXPECT_LE(pos, len);
        if (!name.empty()) names.emplace_back(name);
    }
    EXPECT_EQ(pos, len);
    return names;
}

TEST(DirectoryBatch, RecordLengthsAreCheckedAgainstTheBatch) {
    struct Case {
        const char* name;
        std::string batch;
        std::vector<std::string> names;
    };
    std::string two, zero, short_header, past_end, truncated, unterminated;
    add_record(two, "card0");
    add_record(two, "renderD128");
    add_record(zero, "card0");
    add_record(zero, "lost", 0);
    add_record(short_header, "x", 12);
    add_record(short_header, "card0");
    add_record(past_end, "card0");
    add_record(past_end, "big", 4000);
    truncated = two.substr(0, 32 + 10);       // the second record's header is cut
    add_record(unterminated, "hwmon", 24, 24);  // no room for the NUL: the name ends with the record
    const Case cases[] = {
        {"two records", two, {"card0", "renderD128"}},
        {"a zero length", zero, {"card0"}},
        {"a length shorter than the header", short_header, {}},
        {"a length past the batch", past_end, {"card0"}},
        {"a header cut by the batch", truncated, {"card0"}},
        {"a name without its NUL", unterminated, {"hwmon"}},
        {"an empty batch", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(walk(c.batch), c.names) << c.name;
}

}  // namespace
}  // namespace orvel::sysfs
