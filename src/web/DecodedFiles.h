// The decoded data files the web site holds in memory: at most `capacity` of them ("Maximum Data
// Manager Objects" of the web entry), the least recently used going first. Each holds the engine
// with a data file unpacked and angle-corrected with its profile's Solar Info, keyed by the files'
// paths, sizes and modification times, so a changed file is decoded anew.
//
// Not locked: the site uses it under the one lock that also serialises the engine (the engine
// runs one operation at a time in a process).
#pragma once
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>

namespace lumlog {
class TSolvane;
}

namespace lumlog::web {

class DecodedFiles {
  public:
    explicit DecodedFiles(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
    // The entry for key, moved to the front; made with load when there is none (load returns
    // nullptr with why set when the file cannot be decoded: nothing is then kept).
    using Loader = std::function<std::unique_ptr<TSolvane>(std::string& why)>;
    TSolvane* Get(const std::string& key, const Loader& load, std::string& why);
    size_t Size() const { return items_.size(); }
    size_t Capacity() const { return capacity_; }
    void SetCapacity(size_t capacity);
    bool Holds(const std::string& key) const;
    // Drops the least recently used until n more would fit (a decoding elsewhere, within the bound).
    void MakeRoom(size_t n);
    ~DecodedFiles();

  private:
    size_t capacity_;
    std::list<std::pair<std::string, std::unique_ptr<TSolvane>>> items_; // most recent first
};

} // namespace lumlog::web
