/*
 * Builds the default recommendation text, with the product page constant spliced between its
 * paragraphs and CRLF line ends throughout.
 */
#include "app/friend_text.h"

namespace qova {

std::string DefaultFriendBody() {
    // The first literal is wrapped in std::string so that the following + operators join strings
    // rather than add pointers.
    return std::string("Hey,\r\n\r\n"
                       "Check out this new website monitor. It's pretty simple, but it does a "
                       "great job.\r\n\r\n"
                       "It can monitor your website and send you email alerts if the website "
                       "becomes unreachable, or if it returns an invalid response, it can even "
                       "send a warning if the site becomes too slow.\r\n\r\n"
                       "You can download it at: ") +
           kProductPageAddress +
           "\r\n\r\n"
           "Anyway, check it out and let me know what you think.\r\n\r\n"
           "See ya!";
}

} // namespace qova
