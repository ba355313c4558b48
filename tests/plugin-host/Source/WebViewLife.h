// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace plughost
{

/** The host's side of the tests of the web view's helper process: how it
    starts and how it ends with its host (tests/support/web_view_end_test.sh
    does the rest from outside).

      web-views --editors N [--spawn-child] [--seconds S] BUNDLE
        opens N instances with an editor each, side by side, waits until every
        page shows, optionally starts another child process of its own, then
        prints "web-views: ready" (with that child's id) and keeps running
        until it is killed or S seconds have passed.

      web-views --kill-child BUNDLE
        opens one editor, kills its web view's helper with SIGKILL, and checks
        that the view goes blank, that nothing in this process spins on the
        dead helper, that the editor closes, and that a new editor shows the
        page again.

    Returns 0 when every check passed.
*/
int runWebViewsCommand (const juce::StringArray& arguments);

} // namespace plughost
