#include "game/classes.h"

#include "ads/ad_manager.h"
#include "frontend/scene_flow.h"
#include "platform/scene/reflect.h"
#include "platform/ui/ui.h"
#include "progress/preferences.h"

namespace rl::game {

void registerAllClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    scene::Registry& r = scene::registry();
    ui::registerClasses(r);
    r.add<PrivacyPolicyController>("PrivacyPolicyController");
    r.add<SplashScreen>("SplashScreen");
    r.add<Loading>("Loading");
    r.add<StartAnimControll>("StartAnimControll");
    r.add<ADManager>("ADManager");
}

} // namespace rl::game
