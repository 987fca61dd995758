// Resources of a module, as the programs find them by name: each module instance holds its
// own table of resources by type and name. On Windows the linker puts them into the module;
// here the module's code registers them at start-up (a program its own, a test whatever it
// needs), and they are found, loaded and locked through the usual three calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A module instance. The running program is MainInstance(); a test may make its own.
using InstanceHandle = uintptr_t;
InstanceHandle MainInstance();

constexpr uint16_t RT_RCDATA = 10;

// A found resource; nullptr when none.
struct ResourceEntry;
using ResourceHandle = const ResourceEntry*;

// Registers (or replaces) a resource of the module. Names match without regard to case, as
// resource names do.
void AddResource(InstanceHandle instance, uint16_t type, std::string_view name,
                 std::string bytes);
// Removes every resource of the module.
void ClearResources(InstanceHandle instance);

ResourceHandle FindResource(InstanceHandle instance, std::string_view name, uint16_t type);
// The resource's bytes: LoadResource hands out the handle to lock, LockResource the data
// (valid until the resource is replaced or cleared), SizeofResource its length.
ResourceHandle LoadResource(InstanceHandle instance, ResourceHandle resource);
const uint8_t* LockResource(ResourceHandle resource);
size_t SizeofResource(InstanceHandle instance, ResourceHandle resource);

}  // namespace platform
