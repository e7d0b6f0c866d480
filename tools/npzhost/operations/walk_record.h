// The registry opens of one call, kept in room that grows with the number of
// opens, not with their paths. The allow-list walk over a host name of N
// levels opens about 8N keys, each a root followed by a level of the name:
// kept whole, 20,000 dots took 1.6 GB. Here a path is one of the few distinct
// beginnings (a root, kept once) and the length of the end of the host name
// that follows it; any other path is kept once, however often it is opened.
// A plug-in that opens many long paths of its own fills a bounded room: the
// opens past it are kept without their paths (kNotKeptPath in their place),
// and past kMostOpens opens none are kept, only counted.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "host/platform_probe.h"

namespace npzhost::cli {

class WalkRecord {
 public:
  static constexpr size_t kKeptPathBytes = 1u << 20;
  static constexpr size_t kMostOpens = PlatformProbe::kMostUnpathedOpens;
  static constexpr char kNotKeptPath[] = "(a path not kept: past the record's 1 MiB of paths)";

  WalkRecord() = default;
  // A record of full paths, as the probe keeps them when it logs paths.
  WalkRecord(const std::vector<RegistryOpen>& opens);  // NOLINT: converts on purpose
  WalkRecord(std::initializer_list<RegistryOpen> opens);

  // The name the paths end with a level of; set before the first Add.
  void SetHostname(const std::string& hostname) { hostname_ = hostname; }
  // An open as the plug-in asked for it; its answer may come later (SetAnswers).
  void Add(HKEY hive, const std::string& path, DWORD options, REGSAM access, LONG result);
  // The answers, options and access of the opens added without them, taken
  // from the probe's log (which then needs no paths), in the same order.
  void SetAnswers(const std::vector<RegistryOpen>& opens);

  size_t size() const { return opens_.size(); }
  // The opens past kMostOpens, counted only.
  size_t Uncounted() const { return dropped_; }
  bool empty() const { return opens_.empty(); }
  // The open with its path made whole again: the one moment a path takes room.
  RegistryOpen operator[](size_t index) const;
  HKEY Hive(size_t index) const { return opens_[index].hive; }
  LONG Result(size_t index) const { return opens_[index].result; }
  // Two opens of one key with one answer: compares without making paths.
  bool SameOpen(size_t first, size_t second) const;
  size_t PathLength(size_t index) const;

  class Iterator {
   public:
    Iterator(const WalkRecord* record, size_t index) : record_(record), index_(index) {}
    RegistryOpen operator*() const { return (*record_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const WalkRecord* record_;
    size_t index_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, opens_.size()}; }

  // The index of the first open that found its key.
  std::optional<size_t> FirstFound() const;

  struct Fold {
    size_t first;  // the index of the first open of the key with that answer
    size_t count;  // how many opens it stands for
  };
  // The opens in order, each later open of the same key with the same answer
  // counted into the first.
  std::vector<Fold> Folded() const;

 private:
  struct Open {
    HKEY hive;
    uint32_t beginning;  // index into beginnings_
    uint32_t tail;       // bytes of the end of hostname_ that follow it
    DWORD options;
    REGSAM access;
    LONG result;
  };

  uint32_t Beginning(const std::string& text);

  std::string hostname_;
  std::vector<std::string> beginnings_;
  std::unordered_map<std::string, uint32_t> beginningIndex_;
  std::vector<Open> opens_;
  size_t keptPathBytes_ = 0;
  size_t dropped_ = 0;
};

// Keeps the registry opens of each call in a WalkRecord while the probe logs
// none of their paths: the operation mode and the page runner both record
// their calls so. Hooks the probe from construction to destruction, so it
// must end before the probe does.
class WalkRecorder {
 public:
  explicit WalkRecorder(PlatformProbe& probe);
  ~WalkRecorder();
  WalkRecorder(const WalkRecorder&) = delete;
  WalkRecorder& operator=(const WalkRecorder&) = delete;

  // A new call, whose paths end with levels of `hostname`: the probe's logs
  // are cleared with the record.
  void Begin(const std::string& hostname);
  // The call's opens with the probe's answers.
  WalkRecord Take();

 private:
  PlatformProbe& probe_;
  WalkRecord walk_;
};

}  // namespace npzhost::cli
