/*
 * Asks the Windows management service for processor data through its scripting objects, calling
 * them by name over IDispatch. ReadProcessorRows joins the query text with the full field list,
 * QueryProcessorRows sets COM up around the work, and QueryOnThisThread goes from locator to
 * services to result set to enumerator, with ReadRow filling one row per item. Com and Variant
 * release what each step obtained when their scope ends, so an early return needs no cleanup of
 * its own.
 */
#include "platform/processor_query.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/wide.h"
#include "platform/windows/wmi_query.h"
#include "platform/windows/wmi_value.h"

namespace crv::platform {
namespace {

// Puts the step in front and the code behind the system's wording: "Count" with 0x80004005 ends in
// "(0x80004005)". The code is padded to eight digits, so ten characters and the closing zero fit
// the buffer.
std::string HresultText(const char* step, HRESULT result) {
  char code[16];
  snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string(step) + ": " + SystemErrorText(static_cast<DWORD>(result)) + " (" + code + ")";
}

// Owns one COM interface pointer.
template <class Interface>
class Com {
 public:
  Com() = default;
  explicit Com(Interface* pointer) : pointer_(pointer) {}
  ~Com() { Reset(); }
  Com(Com&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    // Without this test a self-move would release the object and leave the pointer null.
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;

  Interface* get() const { return pointer_; }
  // For calls that hand back a pointer through an out parameter. The old object is released first,
  // as the callee simply overwrites the address.
  Interface** put() {
    Reset();
    return &pointer_;
  }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  Interface* pointer_ = nullptr;
};

// Owns one VARIANT.
class Variant {
 public:
  // VariantClear in the destructor acts on the type tag, so the tag must be valid even when
  // nothing is ever stored.
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &value_; }
  const VARIANT& value() const { return value_; }

 private:
  VARIANT value_;
};

// Property reads are flagged as scripting engines flag them, as a method or
// a property: some automation objects answer no other form.
constexpr WORD kPropertyGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Calls a method or reads a property of an automation object by name.
Result<void> Invoke(IDispatch* object, const wchar_t* name, WORD flags, VARIANT* arguments,
                    UINT argument_count, Variant& result) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return Fail(HresultText(Narrow(name).c_str(), hr));
  DISPPARAMS parameters{arguments, nullptr, argument_count, 0};
  // `result` has to be empty: the callee overwrites it without freeing an earlier value. The
  // callers here each pass a fresh Variant.
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters, result.get(), nullptr,
                      nullptr);
  if (FAILED(hr)) return Fail(HresultText(Narrow(name).c_str(), hr));
  return {};
}

// Gives the object in `value` as an IDispatch with a reference of its own, so it outlives the
// Variant it came from. A variant of another type and a null pointer both end as "no object".
Result<Com<IDispatch>> DispatchOf(const Variant& value, const char* what) {
  Com<IDispatch> dispatch;
  IUnknown* unknown = nullptr;
  if (value.value().vt == VT_DISPATCH) {
    unknown = value.value().pdispVal;
  } else if (value.value().vt == VT_UNKNOWN) {
    unknown = value.value().punkVal;
  }
  if (unknown == nullptr) return Fail(std::string(what) + ": no object");
  HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.put()));
  if (FAILED(hr)) return Fail(HresultText(what, hr));
  return dispatch;
}

// Reads one row's properties (those named in `properties`) into a
// ProcessorRow. A failure that must end the query at once is returned;
// others are kept in `deferred`.
Result<void> ReadRow(IDispatch* item, std::span<const std::string_view> properties,
                     ProcessorRow& row, std::optional<std::string>& deferred) {
  const std::pair<const wchar_t*, FieldRef> fields[] = {
      {L"Family", &row.Family},
      {L"Manufacturer", &row.Manufacturer},
      {L"Name", &row.Name},
      {L"NumberOfLogicalProcessors", &row.NumberOfLogicalProcessors},
      {L"NumberOfCores", &row.NumberOfCores},
      {L"ProcessorID", OptionalText{&row.ProcessorID}},
      {L"Stepping", OptionalText{&row.Stepping}},
      {L"MaxClockSpeed", &row.MaxClockSpeed},
  };
  // Compares the numbers of fields, not their names. A name spelled differently here than in
  // kProcessorRowFields would compile, then be skipped below as not asked for.
  static_assert(std::size(fields) == kProcessorRowFields.size());
  for (const auto& [name, field] : fields) {
    // A property left out of `properties` is not touched, and its field keeps the value the new
    // row started with.
    if (std::find(properties.begin(), properties.end(), Narrow(name)) == properties.end()) {
      continue;
    }
    Variant value;
    if (auto read = Invoke(item, name, kPropertyGet, nullptr, 0, value); !read) {
      // The first failure is kept and reading goes on, so a later one that must end the query
      // still wins: an unreadable Stepping is noted, then an at_once failure of MaxClockSpeed is
      // what the caller gets.
      if (!deferred) deferred = read.error().message;
      continue;
    }
    if (auto failure = StoreProperty(value.value(), Narrow(name), field)) {
      if (failure->at_once) return Fail(failure->message);
      if (!deferred) deferred = failure->message;
    }
  }
  return {};
}

Result<std::vector<ProcessorRow>> QueryOnThisThread(const std::string& query,
                                                    std::span<const std::string_view> properties) {
  CLSID locator_class{};
  HRESULT hr = CLSIDFromProgID(L"WbemScripting.SWbemLocator", &locator_class);
  if (FAILED(hr)) return Fail(HresultText("WbemScripting.SWbemLocator", hr));
  Com<IUnknown> locator_object;
  hr = CoCreateInstance(locator_class, nullptr, CLSCTX_SERVER, IID_IUnknown,
                        reinterpret_cast<void**>(locator_object.put()));
  if (FAILED(hr)) return Fail(HresultText("create WbemScripting.SWbemLocator", hr));
  if (!locator_object) return Fail("create WbemScripting.SWbemLocator: no object");
  Com<IDispatch> locator;
  hr = locator_object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(locator.put()));
  if (FAILED(hr) || !locator) return Fail(HresultText("WbemScripting.SWbemLocator", hr));

  Variant services_value;
  if (auto done =
          Invoke(locator.get(), L"ConnectServer", DISPATCH_METHOD, nullptr, 0, services_value);
      !done) {
    return std::unexpected(done.error());
  }
  auto services = DispatchOf(services_value, "ConnectServer");
  if (!services) return std::unexpected(services.error());

  Variant argument;
  // Once tagged as a string, the Variant owns the BSTR and frees it on every return below; the
  // called method only borrows it.
  argument.get()->vt = VT_BSTR;
  argument.get()->bstrVal = SysAllocString(Widen(query).c_str());
  if (argument.get()->bstrVal == nullptr) return Fail("ExecQuery: out of memory");
  Variant result_value;
  if (auto done =
          Invoke(services->get(), L"ExecQuery", DISPATCH_METHOD, argument.get(), 1, result_value);
      !done) {
    return std::unexpected(done.error());
  }
  auto result_set = DispatchOf(result_value, "ExecQuery");
  if (!result_set) return std::unexpected(result_set.error());

  Variant count;
  if (auto done = Invoke(result_set->get(), L"Count", kPropertyGet, nullptr, 0, count); !done) {
    return std::unexpected(done.error());
  }
  Variant enumerator_value;
  if (auto done =
          Invoke(result_set->get(), L"_NewEnum", kPropertyGet, nullptr, 0, enumerator_value);
      !done) {
    return std::unexpected(done.error());
  }
  // Borrowed from enumerator_value, which keeps the reference until the function returns, so it is
  // not released here.
  IUnknown* enumerator_object =
      enumerator_value.value().vt == VT_UNKNOWN    ? enumerator_value.value().punkVal
      : enumerator_value.value().vt == VT_DISPATCH ? enumerator_value.value().pdispVal
                                                   : nullptr;
  if (enumerator_object == nullptr) return Fail("_NewEnum: no enumerator");
  Com<IEnumVARIANT> enumerator;
  hr = enumerator_object->QueryInterface(IID_IEnumVARIANT,
                                         reinterpret_cast<void**>(enumerator.put()));
  if (FAILED(hr) || !enumerator) return Fail(HresultText("_NewEnum", hr));

  std::vector<ProcessorRow> rows;
  std::optional<std::string> deferred;
  for (;;) {
    // Declared inside the loop so that each item is released before the next is fetched; Next
    // would overwrite the old value unfreed.
    Variant item_value;
    ULONG fetched = 0;
    hr = enumerator->Next(1, item_value.get(), &fetched);
    if (FAILED(hr)) return Fail(HresultText("next processor", hr));
    // Asked for one item, the enumerator answers S_FALSE when none is left. That is a success
    // code, so FAILED above does not catch it.
    if (hr == S_FALSE || fetched == 0) break;
    auto item = DispatchOf(item_value, "processor");
    if (!item) return std::unexpected(item.error());
    ProcessorRow& row = rows.emplace_back();
    if (auto read = ReadRow(item->get(), properties, row, deferred); !read) {
      return std::unexpected(read.error());
    }
  }
  // The first failure noted in any row discards all rows read; a result without items is a success
  // with an empty vector.
  if (deferred) return Fail(*deferred);
  return rows;
}

}  // namespace

std::string ProcessorQueryText() {
  std::string text = "SELECT ";
  for (size_t i = 0; i < kProcessorRowFields.size(); ++i) {
    if (i > 0) text += ", ";
    text += kProcessorRowFields[i];
  }
  text += " FROM ";
  text += kProcessorClass;
  text += " ";
  return text;
}

// `query` is sent as it stands and `properties` picks what is read from the answer, so a caller
// may select a property and still leave it unread.
Result<std::vector<ProcessorRow>> QueryProcessorRows(const std::string& query,
                                                     std::span<const std::string_view> properties) {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Initialised already on this thread, in either model, counts as success.
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
    return Fail(HresultText("CoInitializeEx", initialised));
  }
  // Every object of the query is released inside, before COM goes.
  Result<std::vector<ProcessorRow>> rows = QueryOnThisThread(query, properties);
  // S_OK and S_FALSE both took a reference that must be given back. RPC_E_CHANGED_MODE took none,
  // and an extra call would take COM away from whoever set it up on this thread.
  if (SUCCEEDED(initialised)) CoUninitialize();
  return rows;
}

Result<std::vector<ProcessorRow>> ReadProcessorRows() {
  return QueryProcessorRows(ProcessorQueryText(), kProcessorRowFields);
}

}  // namespace crv::platform
