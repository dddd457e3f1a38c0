/*
 * Checks the two decisions behind a conditional GET: whether an If-None-Match value names the
 * current entity tag, and whether a whole request may be answered as not modified. The first is
 * tested on header text alone, the second on requests built with the headers of each case and
 * fixed modification and current times.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "http/conditional_get.hpp"
#include "http/http_date.hpp"

namespace ambrelis::kiosk::http {
namespace {

TEST(IfNoneMatch, WeakComparisonOverTheList) {
    // The quotes are part of the tag, which is why the unquoted 0123abcd in the cases does not
    // match.
    const std::string etag = R"("0123abcd")";
    struct Case {
        const char* header;
        bool holds;
    };
    const Case cases[] = {
        {R"("0123abcd")", true},
        {R"(W/"0123abcd")", true},
        {R"("x", "y" ,W/"0123abcd")", true},
        {"*", true},
        {"  *", true},
        {R"("0123abcde")", false},
        {R"("0123abcd)", false},  // unterminated
        {"0123abcd", false},      // unquoted
        {R"("x", junk, "0123abcd")", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(if_none_match_holds(c.header, etag), c.holds) << c.header;
}

TEST(ConditionalGet, EntityTagDecidesBeforeTheDate) {
    const std::string etag = R"("a1")";
    const std::int64_t modified_s = 1'000'000'000;
    // An hour after the modification, so a date of now_s would match if the tag did not decide
    // first, while now_s + 60 lies in the future and is disregarded.
    const std::int64_t now_s = modified_s + 3600;
    struct Case {
        const char* what;
        const char* if_none_match;      // nullptr: absent
        std::string if_modified_since;  // empty: absent
        bool not_modified;
    };
    const Case cases[] = {
        {"no validators", nullptr, "", false},
        {"matching tag", R"("a1")", "", true},
        {"other tag, date that would match", R"("b2")", format_http_date(now_s), false},
        {"date at the modification", nullptr, format_http_date(modified_s), true},
        {"date before it", nullptr, format_http_date(modified_s - 1), false},
        {"date in the future", nullptr, format_http_date(now_s + 60), false},
        {"unreadable date", nullptr, "yesterday", false},
    };
    for (const auto& c : cases) {
        // A new request for each case keeps the headers of one case out of the next.
        Request request{bhttp::verb::get, "/api/v1/tle", 11};
        if (c.if_none_match) request.set(bhttp::field::if_none_match, c.if_none_match);
        if (!c.if_modified_since.empty()) request.set(bhttp::field::if_modified_since, c.if_modified_since);
        EXPECT_EQ(is_not_modified(request, etag, modified_s, now_s), c.not_modified) << c.what;
    }
    Request two_fields{bhttp::verb::get, "/api/v1/tle", 11};
    // insert adds a second field of the same name where set would replace the first. The matching
    // tag is in the second one.
    two_fields.insert(bhttp::field::if_none_match, R"("zz")");
    two_fields.insert(bhttp::field::if_none_match, R"("a1")");
    EXPECT_TRUE(is_not_modified(two_fields, etag, modified_s, now_s)) << "every If-None-Match field counts";
}

}  // namespace
}  // namespace ambrelis::kiosk::http
