// The ambient crowd and traffic. Until it is built there is no crowd: the manager's life
// and frame are only recorded (AiCallRecord).
#pragma once

class AiPopulousMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
};
