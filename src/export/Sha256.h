#pragma once
// SHA-256 over data given in pieces (OpenSSL's digest).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vembra {

class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;
    CSha256(CSha256&&) noexcept;
    CSha256& operator=(CSha256&&) noexcept;

    void Update(const std::uint8_t* data, std::size_t size);
    // Lower-case hex of everything given so far; the hash can be taken again later.
    std::string Hex() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace vembra
