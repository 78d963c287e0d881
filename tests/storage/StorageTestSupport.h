#pragma once
// Loading a fixture through the storage index the way the source context does.

#include <memory>
#include <string>
#include <vector>

#include "storage/DriveTable.h"
#include "storage/MediumIndex.h"

namespace vembra::test {

struct Loaded {
    CStoReader reader;
    CMediumIndex index{reader};
    const ListedEntry* first = nullptr;
    std::vector<std::uint32_t> Sequences() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : index.Entries()) out.push_back(e.entry->Sequence());
        return out;
    }
    const IndexEntry& BySequence(std::uint32_t seq) const {
        for (const auto& e : index.Entries())
            if (e.entry->Sequence() == seq) return *e.entry;
        throw std::runtime_error("no entry " + std::to_string(seq));
    }
    const ListedEntry& Listed(std::uint32_t seq) const {
        for (const auto& e : index.Entries())
            if (e.entry->Sequence() == seq) return e;
        throw std::runtime_error("no entry " + std::to_string(seq));
    }
};

// A card image through the drive table ("car2://N"), or a file medium by its path.
inline std::unique_ptr<Loaded> LoadSource(const std::string& path, bool card) {
    auto l = std::make_unique<Loaded>();
    std::string address = path;
    if (card) address = "car2://" + std::to_string(CDriveTable::Instance().Attach(path));
    l->first = l->index.Load(ClassifySource(address));
    return l;
}

}  // namespace vembra::test
