/*
 * Keeps one process-wide table, guarded by a mutex, that maps (instance, type, upper-cased name)
 * to an entry owning the resource's bytes. AddResource inserts or replaces an entry,
 * ClearResources drops every entry of one instance, and FindResource looks up with the same
 * upper-casing, so names match without regard to case. A handle is the entry's address:
 * LoadResource passes it through, and LockResource and SizeofResource read its bytes.
 */
#include "platform/Resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace platform {

struct ResourceEntry {
  std::string bytes;
};

namespace {

// Only ASCII letters are folded, so "abc" matches "ABC" but other bytes must match exactly.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

using Key = std::tuple<InstanceHandle, uint16_t, std::string>;

struct Table {
  std::mutex lock;
  // A handle points at the entry object itself, which replacing or clearing the resource frees.
  std::map<Key, std::unique_ptr<ResourceEntry>> entries;
};

// Built on first use, so registrations made during static initialisation find the table ready.
Table& Resources() {
  static Table table;
  return table;
}

}  // namespace

InstanceHandle MainInstance() { return 0x400000; }

void AddResource(InstanceHandle instance, uint16_t type, std::string_view name,
                 std::string bytes) {
  Table& t = Resources();
  std::lock_guard<std::mutex> guard(t.lock);
  t.entries[Key(instance, type, Upper(name))] =
      std::make_unique<ResourceEntry>(ResourceEntry{std::move(bytes)});
}

void ClearResources(InstanceHandle instance) {
  Table& t = Resources();
  std::lock_guard<std::mutex> guard(t.lock);
  std::erase_if(t.entries, [instance](const auto& e) { return std::get<0>(e.first) == instance; });
}

ResourceHandle FindResource(InstanceHandle instance, std::string_view name, uint16_t type) {
  Table& t = Resources();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(Key(instance, type, Upper(name)));
  return it == t.entries.end() ? nullptr : it->second.get();
}

ResourceHandle LoadResource(InstanceHandle, ResourceHandle resource) { return resource; }

const uint8_t* LockResource(ResourceHandle resource) {
  return resource ? reinterpret_cast<const uint8_t*>(resource->bytes.data()) : nullptr;
}

size_t SizeofResource(InstanceHandle, ResourceHandle resource) {
  return resource ? resource->bytes.size() : 0;
}

}  // namespace platform
