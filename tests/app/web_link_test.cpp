// Opening web pages: only well-formed http and https addresses reach the browser.

#include "WebLink.h"

#include <gtest/gtest.h>

TEST(WebLink, OnlyHttpAndHttpsAddressesWithAHost)
{
    struct Case {
        const char* address;
        bool opens;
    };
    for (const Case c : {Case{"https://www.example.com/", true}, Case{"http://example.com/a?b=1", true},
                         Case{"  https://example.com/help  ", true}, Case{"HTTPS://EXAMPLE.COM", true},
                         Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                         Case{"ftp://example.com/", false}, Case{"example.com", false}, Case{"https://", false},
                         Case{"", false}, Case{"not an address", false}, Case{"smb://host/share", false}}) {
        SCOPED_TRACE(c.address);
        int calls = 0;
        // The stub counts calls instead of opening a page. It holds calls by reference, so the
        // previous opener has to be put back before this iteration ends and the counter goes away.
        const WebPageOpener previous = SetWebPageOpener([&](const QUrl&) {
            ++calls;
            return true;
        });
        EXPECT_EQ(OpenWebPage(QString::fromUtf8(c.address)), c.opens);
        SetWebPageOpener(previous);
        EXPECT_EQ(calls, c.opens ? 1 : 0);
    }
}
