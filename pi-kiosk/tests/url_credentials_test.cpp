#include "sky/url_credentials.hpp"

#include <gtest/gtest.h>

namespace ambrelis::kiosk {
namespace {

struct Case {
    const char* url;
    const char* shown;
};

void expect_shown(std::initializer_list<Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(url_without_credentials(c.url), c.shown) << c.url;
}

TEST(UrlWithoutCredentials, RemovesTheUserInformation) {
    expect_shown({
        {"https://user:secret@mirror.example/tle", "https://mirror.example/tle"},
        {"https://user@mirror.example:8443", "https://mirror.example:8443"},
        {"https://us%40er:p@ss@mirror.example/x", "https://mirror.example/x"},  // "@" in the password
        {"http://host/path@not-userinfo", "http://host/path@not-userinfo"},
        {"file:///var/lib/ambrelis/visual.tle", "file:///var/lib/ambrelis/visual.tle"},
        {"file:relative@name.tle", "file:relative@name.tle"},
        {"", ""},
    });
}

TEST(UrlWithoutCredentials, HidesQueryValuesButThoseOfThePublicSource) {
    expect_shown({
        {"https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle",
         "https://celestrak.org/NORAD/elements/gp.php?GROUP=visual&FORMAT=tle"},
        {"https://h/gp.php?CATNR=25544&name=ISS&IntDes=1998-067A&special=gpz&group=x",
         "https://h/gp.php?CATNR=25544&name=ISS&IntDes=1998-067A&special=gpz&group=x"},
        {"https://h/tle?token=s3cret", "https://h/tle?token=***"},
        {"https://h/gp.php?GROUP=visual&api_key=abc&FORMAT=tle",
         "https://h/gp.php?GROUP=visual&api_key=***&FORMAT=tle"},
        {"https://user:pw@h/x?key=a=b&GROUPS=x", "https://h/x?key=***&GROUPS=***"},  // names match whole
        {"http://kiosk-1.local:3000/api/v1/tle?who=me@home", "http://kiosk-1.local:3000/api/v1/tle?who=***"},
        {"https://h/x?SECRETKEY&GROUP=a", "https://h/x?***&GROUP=a"},  // an item that is only a key
        {"https://h/x?empty=&&GROUP=", "https://h/x?empty=&&GROUP="},
        {"https://h/x?", "https://h/x?"},
        {"https://h?token=abc", "https://h?token=***"},
        {"file:///srv/tle.txt?token=abc", "file:///srv/tle.txt?token=***"},
    });
}

TEST(UrlWithoutCredentials, HidesTheFragment) {
    expect_shown({
        {"https://h/tle#access_token=abc", "https://h/tle#***"},
        {"https://u:p@h/gp.php?GROUP=visual&t=1#frag?x=y", "https://h/gp.php?GROUP=visual&t=***#***"},
        {"https://h#", "https://h#***"},
    });
}

}  // namespace
}  // namespace ambrelis::kiosk
