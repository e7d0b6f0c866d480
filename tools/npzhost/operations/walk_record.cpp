#include "tools/npzhost/operations/walk_record.h"

namespace npzhost::cli {

// No host name is set here, so paths are stored whole.
WalkRecord::WalkRecord(const std::vector<RegistryOpen>& opens) {
  for (const RegistryOpen& open : opens)
    Add(open.hive, open.path, open.options, open.access, open.result);
}

WalkRecord::WalkRecord(std::initializer_list<RegistryOpen> opens) {
  for (const RegistryOpen& open : opens)
    Add(open.hive, open.path, open.options, open.access, open.result);
}

uint32_t WalkRecord::Beginning(const std::string& text) {
  const auto known = beginningIndex_.find(text);
  if (known != beginningIndex_.end()) return known->second;
  // Room for the stand-in is always left.
  if (keptPathBytes_ + text.size() + sizeof kNotKeptPath > kKeptPathBytes) {
    return Beginning(kNotKeptPath);
  }
  keptPathBytes_ += text.size();
  const auto index = static_cast<uint32_t>(beginnings_.size());
  beginnings_.push_back(text);
  beginningIndex_.emplace(text, index);
  return index;
}

void WalkRecord::Add(HKEY hive, const std::string& path, DWORD options, REGSAM access,
                     LONG result) {
  if (opens_.size() == kMostOpens) {
    ++dropped_;
    return;
  }
  // The last key name, when it is an end of the host name: a level of it.
  const size_t cut = path.rfind('\\') + 1;  // 0 when there is no backslash
  const size_t tail = path.size() - cut;
  const bool level = tail > 0 && tail <= hostname_.size() &&
                     hostname_.compare(hostname_.size() - tail, tail, path, cut, tail) == 0;
  const uint32_t beginning = Beginning(level ? path.substr(0, cut) : path);
  opens_.push_back(
      {hive, beginning, static_cast<uint32_t>(level ? tail : 0), options, access, result});
}

// Pairs the two lists by position, so both must hold the same opens in the same order. Surplus
// items on either side are ignored.
void WalkRecord::SetAnswers(const std::vector<RegistryOpen>& opens) {
  for (size_t i = 0; i < opens.size() && i < opens_.size(); ++i) {
    opens_[i].options = opens[i].options;
    opens_[i].access = opens[i].access;
    opens_[i].result = opens[i].result;
  }
}

RegistryOpen WalkRecord::operator[](size_t index) const {
  const Open& open = opens_[index];
  std::string path = beginnings_[open.beginning];
  // A tail of 0 appends nothing, which leaves a path that was stored whole as it is. The host name
  // must not change after the first Add, or the rebuilt paths would change with it.
  path.append(hostname_, hostname_.size() - open.tail, open.tail);
  return {open.hive, path, open.options, open.access, open.result};
}

bool WalkRecord::SameOpen(size_t first, size_t second) const {
  const Open& a = opens_[first];
  const Open& b = opens_[second];
  // Options and access are left out, so opens that differ only in those count as the same.
  return a.hive == b.hive && a.beginning == b.beginning && a.tail == b.tail && a.result == b.result;
}

size_t WalkRecord::PathLength(size_t index) const {
  // Gives the length without building the path.
  return beginnings_[opens_[index].beginning].size() + opens_[index].tail;
}

std::optional<size_t> WalkRecord::FirstFound() const {
  for (size_t i = 0; i < opens_.size(); ++i) {
    if (opens_[i].result == ERROR_SUCCESS) return i;
  }
  return std::nullopt;
}

std::vector<WalkRecord::Fold> WalkRecord::Folded() const {
  std::vector<Fold> folds;
  std::map<std::tuple<HKEY, uint32_t, uint32_t, LONG>, size_t> foldOf;
  for (size_t i = 0; i < opens_.size(); ++i) {
    const Open& open = opens_[i];
    // emplace stores the index a new fold would get and changes nothing if the key is known, so a
    // repeat finds its first fold. Opens A, B, A give {0, 2} and {1, 1}.
    const auto inserted = foldOf.emplace(
        std::make_tuple(open.hive, open.beginning, open.tail, open.result), folds.size());
    if (inserted.second)
      folds.push_back({i, 1});
    else
      ++folds[inserted.first->second].count;
  }
  return folds;
}

WalkRecorder::WalkRecorder(PlatformProbe& probe) : probe_(probe) {
  probe_.logOpenPaths = false;
  // The hook only takes note: returning no value leaves the answer to the probe. It captures
  // `this`, so the recorder must stay at its address until the destructor removes the hook.
  probe_.openOverride = [this](HKEY hive, const std::string& path) -> std::optional<LONG> {
    walk_.Add(hive, path, 0, 0, ERROR_SUCCESS);  // the answer comes with Take
    return std::nullopt;
  };
}

WalkRecorder::~WalkRecorder() {
  probe_.openOverride = nullptr;
  probe_.logOpenPaths = true;
}

void WalkRecorder::Begin(const std::string& hostname) {
  // The log is cleared together with the record, so that their positions agree in Take. The host
  // name is set before any open arrives, because Add splits paths by it.
  probe_.ClearLogs();
  walk_ = WalkRecord();
  walk_.SetHostname(hostname);
}

WalkRecord WalkRecorder::Take() {
  // The answers must be in place before the record is moved out; a fresh one then replaces the
  // moved-from record.
  walk_.SetAnswers(probe_.Opens());
  WalkRecord taken = std::move(walk_);
  walk_ = WalkRecord();
  return taken;
}

}  // namespace npzhost::cli
