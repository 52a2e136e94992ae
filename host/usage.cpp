/*
 * Builds the texts printed for the version and help options. version_text gives the program name
 * and kAppVersion on one line. help_text opens with the same name and version, appends fixed usage
 * and environment sections, then a "This build" section filled from the BuildFacts fields, so each
 * build reports its own settings.
 */
#include "usage.h"

#include "app_version.h"

namespace ibis {

std::string version_text() { return "Ibis Git " + std::string(kAppVersion) + "\n"; }

std::string help_text(const BuildFacts& f) {
  std::string s = "Ibis Git " + std::string(kAppVersion) + ", a fast, lightweight Git client.\n\n";
  s += "Usage:\n"
       "  ibis-git [PATH]                    open the window; PATH, when given, opens as a\n"
       "                                     repository tab after the saved tabs\n"
       "  ibis-git --serve [--port N] [PATH] serve the same UI to a browser on 127.0.0.1 only and\n"
       "                                     print the page's address (with a per-run token);\n"
       "                                     without --port a free port is chosen\n"
       "  ibis-git --call NAME [JSON]        run one command without a window: its JSON result on\n"
       "                                     standard output (exit 0), or its failure text on\n"
       "                                     standard error (exit 1)\n"
       "  ibis-git --automation [PATH]       the window, open to WebKitWebDriver (for tests)\n"
       "  ibis-git --version                 print the version\n"
       "  ibis-git --help                    print this help\n\n";
  s += "Environment:\n"
       "  ZEVODAV_UPDATE_BASE  base address of the update feed, instead of the built-in one\n"
       "  ZEVODAV_BROWSER      on Windows: the browser program that shows the window, instead of\n"
       "                       Microsoft Edge or Google Chrome\n\n";
  // Each line below pads its label to one column so the values line up.
  s += "This build:\n";
  s += "  update feed     " + f.update_feed + "\n";
  s += "  updates         " + f.updates + "\n";
  // The three GithubEndpoints fields share one line: web origin first, then API base and SSH host
  // in parentheses.
  s += "  GitHub          " + f.github.web_origin + " (API " + f.github.api_base + ", SSH " + f.github.ssh_host + ")\n";
  // The std::string wrapper is needed because adding a literal to the chosen literal would add two
  // pointers and not compile.
  s += std::string("  GitHub sign-in  ") +
       (f.github_app ? "with the OAuth app built into this build\n" : "with your own OAuth app (none is built in)\n");
  s += "  window module   " + f.shell_module + "\n";
  return s;
}

}  // namespace ibis
