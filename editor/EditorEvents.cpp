// The Pugl event function: turns the view's events into drawing and interaction calls.
#include "editor/OndrelUI.h"

namespace ondrel {

void OndrelUI::mouseToDesign(float x, float y, float& dx, float& dy) const {
  const float s = mScale > 0.0f ? mScale : 1.0f;
  dx = (x - mOriginX) / s - mOffsetX;
  dy = (y - mOriginY) / s - mOffsetY;
}

PuglStatus OndrelUI::EventCallback(PuglView* view, const PuglEvent* event) {
  auto* ui = static_cast<OndrelUI*>(puglGetHandle(view));
  if (ui == nullptr || event == nullptr) return PUGL_SUCCESS;

  switch (event->type) {
    case PUGL_REALIZE: return ui->CreateResources();
    case PUGL_UNREALIZE: ui->DestroyResources(); break;
    case PUGL_CONFIGURE:
      ui->mViewW = event->configure.width;
      ui->mViewH = event->configure.height;
      ui->mDirty = true;
      break;
    case PUGL_UPDATE:
      // A redisplay posted from outside Pugl's event handling can miss the update that
      // follows it; posted from here it is drawn by the same update. Only a viewable view
      // whose content changed is drawn (DrawOnDemand.cpp).
      if (ui->mOpen.load() && ui->WantsFrame()) puglPostRedisplay(view);
      break;
    case PUGL_EXPOSE:
      // Pugl has made the context current around the expose event.
      if (ui->mVG != nullptr && ui->mOpen.load()) ui->Draw();
      break;
    case PUGL_POINTER_OUT: ui->mHoverId = kRegionNone; break;
    case PUGL_BUTTON_PRESS: {
      const PuglButtonEvent& b = event->button;
      if (b.button != 0) break;  // only the primary button acts on the panel
      // While the rename prompt is open the panel does not take presses.
      if (ui->mPrompt != nullptr) break;
      ui->mResizeStartW = static_cast<float>(ui->mViewW);
      ui->mResizeStartH = static_cast<float>(ui->mViewH);
      ui->mResizeStartRootX = static_cast<float>(b.xRoot);
      ui->mResizeStartRootY = static_cast<float>(b.yRoot);
      float dx = 0.0f, dy = 0.0f;
      ui->mouseToDesign(static_cast<float>(b.x), static_cast<float>(b.y), dx, dy);
      ui->HandleClick(dx, dy);
      break;
    }
    case PUGL_BUTTON_RELEASE: ui->HandleRelease(); break;
    case PUGL_MOTION: {
      const PuglMotionEvent& m = event->motion;
      if (ui->mDragId == kRegionGrip) {
        ui->HandleResizeDrag(static_cast<float>(m.xRoot), static_cast<float>(m.yRoot));
        break;
      }
      float dx = 0.0f, dy = 0.0f;
      ui->mouseToDesign(static_cast<float>(m.x), static_cast<float>(m.y), dx, dy);
      if (ui->mDragId < 0) {
        ui->mHoverId = ui->HitTest(dx, dy);
      } else {
        ui->HandleDrag(dx, dy);
      }
      break;
    }
    default:
      // Keyboard, focus, crossing-in, scroll, client, timer, loop and clipboard events
      // have no effect on the panel.
      break;
  }
  return PUGL_SUCCESS;
}

}  // namespace ondrel
