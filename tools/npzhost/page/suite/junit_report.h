// A run's pages as one JUnit XML test suite, the form CI systems read.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/npzhost/page/browser/page_verdict.h"

namespace npzhost::page {

// `timestamp` is the run's start, "2027-01-01T02:34:42" (UTC).
void WriteJUnitReport(std::ostream& out, const std::vector<PageVerdict>& verdicts,
                      const std::string& timestamp);

// Text for XML 1.0 content or an attribute's value: markup characters as
// references; line breaks kept, in an attribute as references (which its
// normalisation keeps); every other control character (some of which
// XML 1.0 cannot carry at all), each byte that is not UTF-8, U+FFFE and
// U+FFFF escaped as the plain lines escape them ("\x01", "\t").
std::string XmlText(const std::string& bytes, bool attribute = false);

}  // namespace npzhost::page
