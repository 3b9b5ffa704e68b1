#ifndef TANDOR_BASE_THREAD_ANNOTATIONS_H_
#define TANDOR_BASE_THREAD_ANNOTATIONS_H_

// Which lock guards what, said in code so that clang's -Wthread-safety checks
// it at compile time: a member GUARDED_BY(mu_) is read and written only with
// mu_ held, a function that REQUIRES(mu_) is called only with it held, one
// that EXCLUDES(mu_) only without. Other compilers see nothing. The locks
// themselves are tandor::Mutex and tandor::MutexLock (base/mutex.h).

#if defined(__clang__)
#define TANDOR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TANDOR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TANDOR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TANDOR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TANDOR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TANDOR_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TANDOR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TANDOR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TANDOR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TANDOR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TANDOR_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TANDOR_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TANDOR_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // TANDOR_BASE_THREAD_ANNOTATIONS_H_
