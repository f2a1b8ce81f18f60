// Clang's thread safety attributes: which lock guards a field and which a
// function needs, checked by -Wthread-safety in the clang builds and ignored
// by other compilers.
#pragma once

#if defined(__clang__)
#define VELMAR_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VELMAR_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) VELMAR_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY VELMAR_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) VELMAR_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) VELMAR_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) VELMAR_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VELMAR_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VELMAR_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VELMAR_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) VELMAR_THREAD_ATTRIBUTE(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS VELMAR_THREAD_ATTRIBUTE(no_thread_safety_analysis)
