#pragma once
// Remotable objects and the type information the XML writer and reader walk.
//
// A message class derives from TRemotable and describes itself through a
// TClassInfo: its members in declaration order, each with its XML form, its
// type and an accessor. Member objects and arrays of objects are owned through
// std::unique_ptr, so freeing a root frees its whole tree.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace soap {

class TRemotable;
struct TClassInfo;
struct TEnumInfo;

// Serialization options of a class registration and of an instance.
enum SerializationOptions : std::uint8_t
{
    xoHolderClass,
    xoAttributeOnLastMember,
    xoInlineArrays,
    xoLiteralParam,
    xoSimpleTypeWrapper,
};

class TSerializationOptions
{
public:
    constexpr TSerializationOptions() = default;
    constexpr TSerializationOptions(std::initializer_list<SerializationOptions> opts)
    {
        for (auto o : opts)
            m_bits |= 1u << o;
    }
    constexpr bool contains(SerializationOptions o) const { return (m_bits >> o) & 1u; }
    constexpr bool isEmpty() const { return m_bits == 0; }
    // The set as a number: bit n for the option of ordinal n.
    constexpr std::uint32_t value() const { return m_bits; }
    constexpr TSerializationOptions operator|(TSerializationOptions o) const
    {
        TSerializationOptions r;
        r.m_bits = m_bits | o.m_bits;
        return r;
    }
    friend constexpr bool operator==(TSerializationOptions, TSerializationOptions) = default;

private:
    std::uint32_t m_bits = 0;
};

enum class TTypeKind : std::uint8_t
{
    Class,       // a TRemotable descendant
    Enumeration, // a code list (or a distinct type equal to one)
    DynArray,    // an array of objects or of Booleans
    String,      // text, or a distinct type equal to text
    Boolean,     // Boolean, or a distinct type equal to it
    Int64,
    Bytes, // an array of bytes, written as base64
};

// The identity of a type. Two distinct types are two distinct objects, also
// when one equals the other (an alias of a code list, a named text type).
struct TTypeInfo
{
    const char *Name;
    TTypeKind Kind;
    const TClassInfo *Class = nullptr;      // Class
    const TEnumInfo *Enum = nullptr;        // Enumeration: its literal names
    const TTypeInfo *ElementType = nullptr; // DynArray
};

struct TEnumInfo
{
    const char *const *Names; // literal names in ordinal order
    std::size_t Count;
};

enum class TMemberForm : std::uint8_t
{
    Element,
    Attribute,
    Text
};

// How the writer and reader reach one member of an object. Each method is
// meaningful for one kind of member only; the others are never called.
class TMemberAccess
{
public:
    virtual ~TMemberAccess() = default;
    // The stored test: the specified flag of an optional member, true for a required one.
    virtual bool isStored(const TRemotable &obj) const = 0;

    virtual const TRemotable *object(const TRemotable &) const { return nullptr; }
    virtual void setObject(TRemotable &, std::unique_ptr<TRemotable>) const {}

    virtual std::size_t itemCount(const TRemotable &) const { return 0; }
    virtual const TRemotable *item(const TRemotable &, std::size_t) const { return nullptr; }
    virtual void setItems(TRemotable &, std::vector<std::unique_ptr<TRemotable>>) const {}

    virtual std::vector<bool> booleans(const TRemotable &) const { return {}; }
    virtual void setBooleans(TRemotable &, std::vector<bool>) const {}

    virtual QString text(const TRemotable &) const { return {}; }
    virtual void setText(TRemotable &, QString) const {}
    virtual bool boolean(const TRemotable &) const { return false; }
    virtual void setBoolean(TRemotable &, bool) const {}
    virtual qint64 int64(const TRemotable &) const { return 0; }
    virtual void setInt64(TRemotable &, qint64) const {}
    virtual int ordinal(const TRemotable &) const { return 0; }
    virtual void setOrdinal(TRemotable &, int) const {}
    virtual QByteArray bytes(const TRemotable &) const { return {}; }
    virtual void setBytes(TRemotable &, QByteArray) const {}
};

struct TMemberInfo
{
    const char *Name; // member name in the class (the XML name unless registered otherwise)
    TMemberForm Form;
    const TTypeInfo *Type;
    bool Optional;  // has a specified flag, a setter and a stored test
    bool Unbounded; // an array written as one element per item, without wrapper
    const TMemberAccess *Access;
    // An attribute written without the namespace registered for it (its schema's attributes
    // are unqualified); read either way.
    bool Unqualified = false;
};

enum class TScalarKind : std::uint8_t
{
    None,
    Decimal,
    Date,
    Time,
    DateTime
};

struct TClassInfo
{
    const TTypeInfo *Type;
    const TClassInfo *Parent; // nullptr: derives directly from TRemotable
    std::unique_ptr<TRemotable> (*Create)();
    const TMemberInfo *Members; // declared by this class itself, in declaration order
    std::size_t MemberCount;
    TScalarKind Scalar;

    const char *name() const { return Type->Name; }
    bool inheritsFrom(const TClassInfo &other) const;
};

class TRemotable
{
public:
    TRemotable();
    TRemotable(const TRemotable &) = delete;
    TRemotable &operator=(const TRemotable &) = delete;
    virtual ~TRemotable();

    virtual const TClassInfo &classInfo() const = 0;

    // The instance's own serialization options (the writer adds the class's registered ones).
    TSerializationOptions SerializationOptions() const { return FSerializationOptions; }
    void SetSerializationOptions(TSerializationOptions opts) { FSerializationOptions = opts; }

    // Diagnostics: the number of remotable objects alive, and an observer told
    // of every object as its base part is destroyed (after its members).
    static long LiveCount();
    using DestroyObserver = void (*)(const TRemotable *);
    static DestroyObserver SetDestroyObserver(DestroyObserver observer);

protected:
    TSerializationOptions FSerializationOptions;
};

// Frees the objects of an owned array in order, clearing each slot before its
// object goes, then empties the array.
template <class T> void FreeItems(std::vector<std::unique_ptr<T>> &items)
{
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::unique_ptr<T> item = std::move(items[i]);
        item.reset();
    }
    items.clear();
}

// Frees an owned member object, clearing the field first.
template <class T> void FreeObject(std::unique_ptr<T> &field)
{
    std::unique_ptr<T> obj = std::move(field);
    obj.reset();
}

// Type information of the run time's own value types.
extern const TTypeInfo TypeInfoString;
extern const TTypeInfo TypeInfoBoolean;
extern const TTypeInfo TypeInfoInt64;
extern const TTypeInfo TypeInfoBytes; // TByteDynArray

// Accessors of one field of class C holding a value of type V, one template per
// kind of value. An optional member names its specified flag and its setter:
// the reader stores through the setter (which raises the flag), the writer asks
// the flag.
// Whether a member-pointer template argument is null, told by the type it makes (GCC's UBSan
// rejects comparing member pointers in a constant expression).
template <auto P>
inline constexpr bool IsNullMember = std::is_same_v<std::integral_constant<decltype(P), P>,
                                                    std::integral_constant<decltype(P), decltype(P){}>>;

template <class C, class V, V C::*Field, bool C::*Flag, void (C::*Setter)(V)> struct TFieldBase
{
    static const C &self(const TRemotable &o) { return static_cast<const C &>(o); }
    static C &self(TRemotable &o) { return static_cast<C &>(o); }
    static const V &get(const TRemotable &o) { return self(o).*Field; }
    static void store(TRemotable &o, V value)
    {
        if constexpr (!IsNullMember<Setter>)
            (self(o).*Setter)(std::move(value));
        else
            self(o).*Field = std::move(value);
    }
    static bool stored(const TRemotable &o)
    {
        if constexpr (!IsNullMember<Flag>)
            return self(o).*Flag;
        else
            return true;
    }
};

template <class C, class T, std::unique_ptr<T> C::*Field, bool C::*Flag = nullptr,
          void (C::*Setter)(std::unique_ptr<T>) = nullptr>
class TObjectAccess final : public TMemberAccess
{
    using B = TFieldBase<C, std::unique_ptr<T>, Field, Flag, Setter>;

public:
    constexpr TObjectAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    const TRemotable *object(const TRemotable &o) const override { return B::get(o).get(); }
    void setObject(TRemotable &o, std::unique_ptr<TRemotable> value) const override
    {
        B::store(o, std::unique_ptr<T>(static_cast<T *>(value.release())));
    }
};

template <class C, class T, std::vector<std::unique_ptr<T>> C::*Field, bool C::*Flag = nullptr,
          void (C::*Setter)(std::vector<std::unique_ptr<T>>) = nullptr>
class TArrayAccess final : public TMemberAccess
{
    using V = std::vector<std::unique_ptr<T>>;
    using B = TFieldBase<C, V, Field, Flag, Setter>;

public:
    constexpr TArrayAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    std::size_t itemCount(const TRemotable &o) const override { return B::get(o).size(); }
    const TRemotable *item(const TRemotable &o, std::size_t i) const override { return B::get(o)[i].get(); }
    void setItems(TRemotable &o, std::vector<std::unique_ptr<TRemotable>> items) const override
    {
        V typed;
        typed.reserve(items.size());
        for (auto &it : items)
            typed.emplace_back(static_cast<T *>(it.release()));
        B::store(o, std::move(typed));
    }
};

template <class C, std::vector<bool> C::*Field, bool C::*Flag = nullptr,
          void (C::*Setter)(std::vector<bool>) = nullptr>
class TBooleanArrayAccess final : public TMemberAccess
{
    using B = TFieldBase<C, std::vector<bool>, Field, Flag, Setter>;

public:
    constexpr TBooleanArrayAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    std::vector<bool> booleans(const TRemotable &o) const override { return B::get(o); }
    void setBooleans(TRemotable &o, std::vector<bool> values) const override
    {
        B::store(o, std::move(values));
    }
};

template <class C, QString C::*Field, bool C::*Flag = nullptr, void (C::*Setter)(QString) = nullptr>
class TTextAccess final : public TMemberAccess
{
    using B = TFieldBase<C, QString, Field, Flag, Setter>;

public:
    constexpr TTextAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    QString text(const TRemotable &o) const override { return B::get(o); }
    void setText(TRemotable &o, QString value) const override { B::store(o, std::move(value)); }
};

template <class C, bool C::*Field, bool C::*Flag = nullptr, void (C::*Setter)(bool) = nullptr>
class TBooleanAccess final : public TMemberAccess
{
    using B = TFieldBase<C, bool, Field, Flag, Setter>;

public:
    constexpr TBooleanAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    bool boolean(const TRemotable &o) const override { return B::get(o); }
    void setBoolean(TRemotable &o, bool value) const override { B::store(o, value); }
};

template <class C, qint64 C::*Field, bool C::*Flag = nullptr, void (C::*Setter)(qint64) = nullptr>
class TInt64Access final : public TMemberAccess
{
    using B = TFieldBase<C, qint64, Field, Flag, Setter>;

public:
    constexpr TInt64Access() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    qint64 int64(const TRemotable &o) const override { return B::get(o); }
    void setInt64(TRemotable &o, qint64 value) const override { B::store(o, value); }
};

template <class C, QByteArray C::*Field, bool C::*Flag = nullptr, void (C::*Setter)(QByteArray) = nullptr>
class TBytesAccess final : public TMemberAccess
{
    using B = TFieldBase<C, QByteArray, Field, Flag, Setter>;

public:
    constexpr TBytesAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    QByteArray bytes(const TRemotable &o) const override { return B::get(o); }
    void setBytes(TRemotable &o, QByteArray value) const override { B::store(o, std::move(value)); }
};

template <class C, class E, E C::*Field, bool C::*Flag = nullptr, void (C::*Setter)(E) = nullptr>
class TEnumAccess final : public TMemberAccess
{
    using B = TFieldBase<C, E, Field, Flag, Setter>;

public:
    constexpr TEnumAccess() = default;
    bool isStored(const TRemotable &o) const override { return B::stored(o); }
    int ordinal(const TRemotable &o) const override { return static_cast<int>(B::get(o)); }
    void setOrdinal(TRemotable &o, int value) const override { B::store(o, static_cast<E>(value)); }
};

// Accessors that hold a member's field, flag and setter as data, converted to
// pointers to members of TRemotable: one instantiation per value type serves the
// members of every class (generated bindings declare thousands of members).
template <class V> class TFieldRef
{
public:
    using Field = V TRemotable::*;
    using Flag = bool TRemotable::*;
    using Setter = void (TRemotable::*)(V);

    constexpr TFieldRef(Field field, Flag flag, Setter setter)
        : m_field(field), m_flag(flag), m_setter(setter)
    {
    }
    const V &get(const TRemotable &o) const { return o.*m_field; }
    void store(TRemotable &o, V value) const
    {
        if (m_setter)
            (o.*m_setter)(std::move(value));
        else
            o.*m_field = std::move(value);
    }
    bool stored(const TRemotable &o) const { return !m_flag || o.*m_flag; }

private:
    Field m_field;
    Flag m_flag;     // nullptr: a required member, always stored
    Setter m_setter; // nullptr: a required member, written to its field
};

template <class T> class TObjectField final : public TMemberAccess
{
    using V = std::unique_ptr<T>;

public:
    constexpr TObjectField(typename TFieldRef<V>::Field field, typename TFieldRef<V>::Flag flag = nullptr,
                           typename TFieldRef<V>::Setter setter = nullptr)
        : m_ref(field, flag, setter)
    {
    }
    bool isStored(const TRemotable &o) const override { return m_ref.stored(o); }
    const TRemotable *object(const TRemotable &o) const override { return m_ref.get(o).get(); }
    void setObject(TRemotable &o, std::unique_ptr<TRemotable> value) const override
    {
        m_ref.store(o, V(static_cast<T *>(value.release())));
    }

private:
    TFieldRef<V> m_ref;
};

template <class T> class TArrayField final : public TMemberAccess
{
    using V = std::vector<std::unique_ptr<T>>;

public:
    constexpr TArrayField(typename TFieldRef<V>::Field field, typename TFieldRef<V>::Flag flag = nullptr,
                          typename TFieldRef<V>::Setter setter = nullptr)
        : m_ref(field, flag, setter)
    {
    }
    bool isStored(const TRemotable &o) const override { return m_ref.stored(o); }
    std::size_t itemCount(const TRemotable &o) const override { return m_ref.get(o).size(); }
    const TRemotable *item(const TRemotable &o, std::size_t i) const override
    {
        return m_ref.get(o)[i].get();
    }
    void setItems(TRemotable &o, std::vector<std::unique_ptr<TRemotable>> items) const override
    {
        V typed;
        typed.reserve(items.size());
        for (auto &it : items)
            typed.emplace_back(static_cast<T *>(it.release()));
        m_ref.store(o, std::move(typed));
    }

private:
    TFieldRef<V> m_ref;
};

template <class E> class TEnumField final : public TMemberAccess
{
public:
    constexpr TEnumField(typename TFieldRef<E>::Field field, typename TFieldRef<E>::Flag flag = nullptr,
                         typename TFieldRef<E>::Setter setter = nullptr)
        : m_ref(field, flag, setter)
    {
    }
    bool isStored(const TRemotable &o) const override { return m_ref.stored(o); }
    int ordinal(const TRemotable &o) const override { return static_cast<int>(m_ref.get(o)); }
    void setOrdinal(TRemotable &o, int value) const override { m_ref.store(o, static_cast<E>(value)); }

private:
    TFieldRef<E> m_ref;
};

// Text, Boolean, number, bytes and Boolean-array members.
template <class V> class TValueField final : public TMemberAccess
{
public:
    constexpr TValueField(typename TFieldRef<V>::Field field, typename TFieldRef<V>::Flag flag = nullptr,
                          typename TFieldRef<V>::Setter setter = nullptr)
        : m_ref(field, flag, setter)
    {
    }
    bool isStored(const TRemotable &o) const override { return m_ref.stored(o); }
    QString text(const TRemotable &o) const override
    {
        if constexpr (std::is_same_v<V, QString>) return m_ref.get(o);
        return {};
    }
    void setText(TRemotable &o, QString value) const override
    {
        if constexpr (std::is_same_v<V, QString>) m_ref.store(o, std::move(value));
    }
    bool boolean(const TRemotable &o) const override
    {
        if constexpr (std::is_same_v<V, bool>) return m_ref.get(o);
        return false;
    }
    void setBoolean(TRemotable &o, bool value) const override
    {
        if constexpr (std::is_same_v<V, bool>) m_ref.store(o, value);
    }
    qint64 int64(const TRemotable &o) const override
    {
        if constexpr (std::is_same_v<V, qint64>) return m_ref.get(o);
        return 0;
    }
    void setInt64(TRemotable &o, qint64 value) const override
    {
        if constexpr (std::is_same_v<V, qint64>) m_ref.store(o, value);
    }
    QByteArray bytes(const TRemotable &o) const override
    {
        if constexpr (std::is_same_v<V, QByteArray>) return m_ref.get(o);
        return {};
    }
    void setBytes(TRemotable &o, QByteArray value) const override
    {
        if constexpr (std::is_same_v<V, QByteArray>) m_ref.store(o, std::move(value));
    }
    std::vector<bool> booleans(const TRemotable &o) const override
    {
        if constexpr (std::is_same_v<V, std::vector<bool>>) return m_ref.get(o);
        return {};
    }
    void setBooleans(TRemotable &o, std::vector<bool> values) const override
    {
        if constexpr (std::is_same_v<V, std::vector<bool>>) m_ref.store(o, std::move(values));
    }

private:
    TFieldRef<V> m_ref;
};

} // namespace soap
