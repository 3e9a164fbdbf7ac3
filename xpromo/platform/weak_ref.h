#pragma once
// A reference that knows when its target has been destroyed.
#include <memory>

namespace xpromo::platform {

// Owners keep one AliveToken for their whole lifetime; WeakRefs taken from it expire
// when the owner is destroyed.
using AliveToken = std::shared_ptr<const void>;

inline AliveToken MakeAliveToken() {
    return std::make_shared<int>(0);
}

template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(T* target, const AliveToken& token) : target_(target), token_(token) {}

    T* Get() const { return token_.expired() ? nullptr : target_; }
    explicit operator bool() const { return Get() != nullptr; }
    T* operator->() const { return Get(); }
    void Reset() { *this = WeakRef(); }

private:
    T* target_ = nullptr;
    std::weak_ptr<const void> token_;
};

}  // namespace xpromo::platform
