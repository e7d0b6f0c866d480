// The pages a run names: files as given, and for a folder its *.html and
// *.htm files, in the order of their names.
#pragma once

#include <string>
#include <vector>

namespace npzhost::page {

// False with the reason when a folder named holds no page.
bool ListPages(const std::vector<std::string>& named, std::vector<std::string>* pages,
               std::string* why);

}  // namespace npzhost::page
