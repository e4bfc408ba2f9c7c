// Which thread is inside one of the vendor callback handler's callbacks.
//
// The vendor's library calls the handler on its own thread, and the host callback runs
// inside those calls. Some things must never happen there: the vendor's Release may join
// the very thread it is called on, and the handler cannot be destroyed while one of its
// callbacks still runs. The handler marks every callback with a VendorCallbackScope; the
// session asks InVendorCallback() and hands such work over to the host's next call.
//
// Threads: the marker is per thread; a scope is made and ended on one thread.
#ifndef TORVA_CORE_VENDOR_CALLBACK_H_
#define TORVA_CORE_VENDOR_CALLBACK_H_

namespace torva {

class VendorCallbackScope {
 public:
  VendorCallbackScope();
  ~VendorCallbackScope();
  VendorCallbackScope(const VendorCallbackScope&) = delete;
  VendorCallbackScope& operator=(const VendorCallbackScope&) = delete;
  // Whether this scope is the calling thread's outermost one.
  bool outermost() const { return outermost_; }

 private:
  bool outermost_;
};

// True while the calling thread runs inside a handler callback (nested calls included).
bool InVendorCallback();

}  // namespace torva

#endif  // TORVA_CORE_VENDOR_CALLBACK_H_
