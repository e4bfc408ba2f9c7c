// Clang thread-safety annotations; empty for other compilers.
#ifndef TORVA_CORE_THREAD_ANNOTATIONS_H_
#define TORVA_CORE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define TORVA_THREAD_ANNOTATION(x) __attribute__((x))
#else
// The argument is dropped, so lock expressions inside it are never compiled here.
#define TORVA_THREAD_ANNOTATION(x)
#endif

#define TORVA_CAPABILITY(x) TORVA_THREAD_ANNOTATION(capability(x))
#define TORVA_SCOPED_CAPABILITY TORVA_THREAD_ANNOTATION(scoped_lockable)
#define TORVA_GUARDED_BY(x) TORVA_THREAD_ANNOTATION(guarded_by(x))
// Guards the data pointed to; the pointer itself needs TORVA_GUARDED_BY.
#define TORVA_PT_GUARDED_BY(x) TORVA_THREAD_ANNOTATION(pt_guarded_by(x))
// The inner parentheses keep a list such as (a, b) a single argument of TORVA_THREAD_ANNOTATION.
#define TORVA_ACQUIRE(...) TORVA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TORVA_RELEASE(...) TORVA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The first argument is the return value that means success, such as true; the locks follow.
#define TORVA_TRY_ACQUIRE(...) TORVA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TORVA_REQUIRES(...) TORVA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TORVA_EXCLUDES(...) TORVA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TORVA_NO_THREAD_SAFETY_ANALYSIS TORVA_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // TORVA_CORE_THREAD_ANNOTATIONS_H_
