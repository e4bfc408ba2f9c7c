// A plain, non-recursive mutex with thread-safety annotations, and its scoped lock.
#ifndef TORVA_CORE_MUTEX_H_
#define TORVA_CORE_MUTEX_H_

#include <mutex>

#include "core/thread_annotations.h"

namespace torva {

// Both classes wrap one std::mutex, so locking again on the thread that already holds it is
// undefined behaviour.
class TORVA_CAPABILITY("mutex") Mutex {
 public:
  void Lock() TORVA_ACQUIRE() { mutex_.lock(); }
  void Unlock() TORVA_RELEASE() { mutex_.unlock(); }
  // True means the caller now holds the lock and owes an Unlock.
  bool TryLock() TORVA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

class TORVA_SCOPED_CAPABILITY MutexLock {
 public:
  // The pointer is dereferenced here and in the destructor, so it must be non-null and outlive
  // this object.
  explicit MutexLock(Mutex* mutex) TORVA_ACQUIRE(mutex) : mutex_(mutex) { mutex_->Lock(); }
  ~MutexLock() TORVA_RELEASE() { mutex_->Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex* mutex_;
};

}  // namespace torva

#endif  // TORVA_CORE_MUTEX_H_
