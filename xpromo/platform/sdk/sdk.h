#pragma once
// The SDKs linked into the game (ads, marketing, the Android bridge), one instance of each
// interface, installed by whoever builds the engine: a game links the real ones, our host its
// simulations. Components reach them through Component::Sdk<T>().
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>

namespace xpromo::platform {

class SdkSet {
public:
    // Not owned: the installer keeps the SDK alive for as long as the engine runs.
    template <class T>
    void Install(T* sdk) {
        if (sdk) {
            sdks_[std::type_index(typeid(T))] = sdk;
            used_[T::kUsedAs] = sdk;
        } else {
            sdks_.erase(std::type_index(typeid(T)));
            used_.erase(T::kUsedAs);
        }
    }

    // Whether the SDK that component classes name in Uses() (e.g. "marketing") is installed.
    bool Has(std::string_view usedAs) const { return used_.find(usedAs) != used_.end(); }

    template <class T>
    T* Find() const {
        auto it = sdks_.find(std::type_index(typeid(T)));
        return it == sdks_.end() ? nullptr : static_cast<T*>(it->second);
    }

    // Throws std::logic_error when this build has no such SDK.
    template <class T>
    T& Get() const {
        if (T* sdk = Find<T>())
            return *sdk;
        throw std::logic_error(std::string("no ") + T::kSdkName + " is installed in this engine");
    }

private:
    std::map<std::type_index, void*> sdks_;
    std::map<std::string, void*, std::less<>> used_;
};

}  // namespace xpromo::platform
