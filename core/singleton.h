// Corvanth::Singleton: created on first use, destroyed at exit in descending
// longevity (among equal longevities, the most recently created first).
#pragma once
#include "core/types.h"

namespace Corvanth {
namespace Private {
namespace SingletonLongevity {

class LifetimeTracker {
 public:
  explicit LifetimeTracker(u32 longevity) : mLongevity(longevity) {}
  virtual ~LifetimeTracker() {}
  static bool Compare(const LifetimeTracker* a, const LifetimeTracker* b) { return a->mLongevity < b->mLongevity; }
  u32 mLongevity;
};

// Inserts a tracker behind every tracker of smaller or equal longevity and
// registers one exit call for it.
void Register(LifetimeTracker* tracker);
// The exit handler: destroys the singleton of the largest longevity left.
void AtExitFn();
// Number of trackers still registered.
u32 TrackerCount();

template <class T, class Flag>
class ConcreteLifetimeTracker : public LifetimeTracker {
 public:
  ConcreteLifetimeTracker(u32 longevity, T*& instance, Flag& destroyed)
      : LifetimeTracker(longevity), mInstance(instance), mDestroyed(destroyed) {}
  ~ConcreteLifetimeTracker() override {
    delete mInstance;
    mInstance = nullptr;
    mDestroyed = 1;
  }

 private:
  T*& mInstance;
  Flag& mDestroyed;
};

}  // namespace SingletonLongevity
}  // namespace Private

template <class T, u32 Longevity>
class Singleton {
 public:
  static T* Instance() {
    if (m_instance) return m_instance;
    m_instance = new T;
    Private::SingletonLongevity::Register(
        new Private::SingletonLongevity::ConcreteLifetimeTracker<T, u8>(Longevity, m_instance, m_isDestroyed));
    return m_instance;
  }
  static bool IsCreated() { return m_instance != nullptr; }

  static T* m_instance;
  static u8 m_isDestroyed;
};

template <class T, u32 L>
T* Singleton<T, L>::m_instance = nullptr;
template <class T, u32 L>
u8 Singleton<T, L>::m_isDestroyed = 0;

}  // namespace Corvanth
