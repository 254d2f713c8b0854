// The page of `phonebk serve`, built into the tool from web/ so that it needs
// no file from anywhere at run time.
#ifndef PHONEBK_CLI_WEB_ASSETS_H
#define PHONEBK_CLI_WEB_ASSETS_H

namespace pbcli {

extern const char kIndexHtml[];
extern const char kAppJs[];
extern const char kAppCss[];

}  // namespace pbcli

#endif
