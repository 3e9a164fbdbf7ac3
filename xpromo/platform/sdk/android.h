#pragma once
// The engine's bridge to Android's Java objects: open a class by name, read a static object
// field, call a method with an argument array, wrap an operation as a Runnable, release a class.
// On any other platform the bridge says so through IsAndroid() and is not to be called further.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace xpromo::platform {

// A Java object or class held through the bridge. The handle keeps the reference alive for as
// long as any copy of it exists; an empty handle is Java's null. Handles may be copied and
// dropped on any thread.
class JavaObject {
public:
    virtual ~JavaObject() = default;
};
using JavaRef = std::shared_ptr<JavaObject>;

// One element of a Java call's argument array: a Java int or an object.
using JavaArg = std::variant<std::int32_t, JavaRef>;

class AndroidBridge {
public:
    static constexpr const char* kSdkName = "Android bridge";
    // What a component class names in Uses() when it works with this SDK.
    static constexpr const char* kUsedAs = "android";
    virtual ~AndroidBridge() = default;

    // True when the app runs on Android; every other operation is for Android only.
    virtual bool IsAndroid() const = 0;
    // Java name of the engine's player class, whose static field "currentActivity" holds the
    // running activity.
    virtual std::string PlayerClassName() const = 0;

    // The operations below throw std::runtime_error when Java reports a failure (no such class,
    // field or method, an exception thrown in Java), and std::logic_error when not on Android.
    // They are called from the main thread, except Call, which Android's UI thread may use too.
    virtual JavaRef OpenClass(const std::string& name) = 0;
    virtual JavaRef GetStaticObjectField(const JavaRef& javaClass, const std::string& field) = 0;
    // Calls `method` on `target`; the result is empty for a void method or a null return.
    virtual JavaRef Call(const JavaRef& target, const std::string& method,
                         std::span<const JavaArg> args) = 0;
    // A java.lang.Runnable whose run() calls `run` on whichever thread runs it.
    virtual JavaRef MakeRunnable(std::function<void()> run) = 0;
    // Gives back a class handle from OpenClass.
    virtual void ReleaseClass(const JavaRef& javaClass) = 0;
};

}  // namespace xpromo::platform
