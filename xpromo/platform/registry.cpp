/*
 * Finds component classes, fields and operations by name, and turns the loosely typed values of
 * scene files into the exact types of fields. Lookups report a missing name with nullptr, while a
 * conversion either returns a fitting value or throws std::invalid_argument naming the field, so a
 * setter that fails leaves its field unchanged.
 */
#include "xpromo/platform/registry.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace xpromo::platform {

// The pointer leads into the vector, so it holds only while no field is added.
const FieldInfo* ClassInfo::FindField(std::string_view field) const {
    for (auto& f : fields) {
        if (f.name == field)
            return &f;
    }
    return nullptr;
}

const OperationInfo* ClassInfo::FindOperation(std::string_view operation) const {
    for (auto& op : operations) {
        if (op.name == operation)
            return &op;
    }
    return nullptr;
}

Registry& Registry::Global() {
    // Built on the first call, so it is ready even for code that runs during static
    // initialization.
    static Registry registry;
    return registry;
}

// Adding the same entry again does nothing; a different entry under a taken name throws and leaves
// both containers as they were. Only addresses are stored, so entries must outlive the registry's
// use of them.
void Registry::Add(const ClassInfo& info) {
    auto [it, inserted] = byName_.emplace(info.name, &info);
    if (inserted) {
        ordered_.push_back(&info);
    } else if (it->second != &info) {
        throw std::invalid_argument("two component classes are named '" + info.name + "'");
    }
}

const ClassInfo* Registry::Find(std::string_view name) const {
    // The map's transparent comparison allows the lookup without building a std::string.
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

std::vector<const ClassInfo*> Registry::Classes() const {
    return ordered_;
}

namespace detail {

namespace {

// Being noreturn lets the conversions below end in this call without a return value.
[[noreturn]] void Mismatch(const std::string& name, const char* expected) {
    throw std::invalid_argument("field '" + name + "' expects " + expected);
}

}  // namespace

bool FieldTraits<bool>::From(const Value& v, const std::string& name) {
    if (auto* b = std::get_if<bool>(&v))
        return *b;
    Mismatch(name, "true or false");
}

int FieldTraits<int>::From(const Value& v, const std::string& name) {
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        // Checked before narrowing: 3000000000 is refused instead of wrapping to a negative
        // number. A double such as 2.0 is not accepted as an integer at all.
        if (*i >= std::numeric_limits<int>::min() && *i <= std::numeric_limits<int>::max()) {
            return static_cast<int>(*i);
        }
        Mismatch(name, "a 32-bit integer");
    }
    Mismatch(name, "an integer");
}

double FieldTraits<double>::From(const Value& v, const std::string& name) {
    if (auto* d = std::get_if<double>(&v))
        return *d;
    // Whole numbers arrive as integers, so a 3 written for a number field becomes 3.0. Beyond 2^53
    // the conversion may round.
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    Mismatch(name, "a number");
}

float FieldTraits<float>::From(const Value& v, const std::string& name) {
    const double d = FieldTraits<double>::From(v, name);
    // A number beyond a float's range would be undefined to convert, and one that rounds to
    // zero would arrive as 0: both are refused with the number as it was written.
    const bool tooLarge = std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max();
    // For example 1e39 is too large and 1e-50 too small, while a true 0, an infinity and a NaN
    // pass through.
    const bool tooSmall = d != 0 && static_cast<float>(d) == 0;
    if (tooLarge || tooSmall) {
        // The shortest form of a double takes at most 24 characters, so the buffer suffices and
        // the result needs no check.
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, d).ptr;
        throw std::invalid_argument(std::string(text, end) + " is " +
                                    (tooLarge ? "too large" : "too small") + " for the float " +
                                    name);
    }
    return static_cast<float>(d);
}

std::string FieldTraits<std::string>::From(const Value& v, const std::string& name) {
    if (auto* s = std::get_if<std::string>(&v))
        return *s;
    Mismatch(name, "a string");
}

GameObject* FieldTraits<GameObject*>::From(const Value& v, const std::string& name) {
    // Only the value's type is tested, so a null object pointer is returned as null and not
    // refused.
    if (auto* o = std::get_if<GameObject*>(&v))
        return *o;
    Mismatch(name, "a scene object");
}

std::vector<GameObject*> FieldTraits<std::vector<GameObject*>>::From(const Value& v,
                                                                     const std::string& name) {
    if (auto* l = std::get_if<std::vector<GameObject*>>(&v))
        return *l;
    Mismatch(name, "a list of scene objects");
}

std::vector<std::string> FieldTraits<std::vector<std::string>>::From(const Value& v,
                                                                     const std::string& name) {
    if (auto* l = std::get_if<std::vector<std::string>>(&v))
        return *l;
    Mismatch(name, "a list of strings");
}

}  // namespace detail
}  // namespace xpromo::platform
