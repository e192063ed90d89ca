/*
 * Draws a render as one picture and encodes it as a PNG into a SafeFile. Three panels are stacked
 * over one time axis: the Sender's waveform, its onset envelope and the Receiver's gain in dB,
 * with dashed onset markers across them. Panel turns times and values into pixels and draws grid,
 * axis and legend; WritePlot reduces the data to one step per pixel column, so the drawing stays
 * small however long the render is. The finished pixels then go through libpng or, on request,
 * cairo's own PNG writer. One cairo context is shared throughout, so colour, dash and path left by
 * one step carry over to the next.
 */
#include "tools/render/Plot.h"

#include "tools/render/SafeFile.h"

#include <algorithm>
#include <cairo.h>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <png.h>

namespace render {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kInk{0.13, 0.13, 0.15};
constexpr Rgb kMuted{0.42, 0.43, 0.47};
constexpr Rgb kGrid{0.88, 0.89, 0.91};
constexpr Rgb kPanelBg{0.985, 0.985, 0.99};
constexpr Rgb kWave{0.23, 0.43, 0.65};
constexpr Rgb kEnv{0.90, 0.48, 0.0};
constexpr Rgb kGain{0.13, 0.58, 0.30};
constexpr Rgb kRef{0.55, 0.56, 0.60};

void SetColor(cairo_t* cr, const Rgb& c, double a = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, a);
}

struct Rect {
  double x, y, w, h;
};

// 1, 2 or 5 times a power of ten, giving about `target` intervals over `range`.
double NiceStep(double range, int target) {
  if (range <= 0) return 1.0;
  // For 8 s and 16 intervals raw is 0.5, p is 0.1 and m is 5, so the step is 0.5. From m = 7.5 up
  // the result is 10, the 1 of the next decade.
  const double raw = range / target;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  const double nice = m < 1.5 ? 1.0 : m < 3.5 ? 2.0 : m < 7.5 ? 5.0 : 10.0;
  return nice * p;
}

std::string Fmt(double v, double step) {
  char buf[32];
  int decimals = 0;
  // Enough decimals to tell neighbouring ticks apart: a step of 0.5 needs one, 0.02 needs two. The
  // 1e-9 keeps a rounding error in the logarithm of 0.1 from adding a needless digit.
  if (step < 1.0) decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  decimals = std::clamp(decimals, 0, 4);
  if (std::fabs(v) < step * 1e-6) v = 0.0;  // no "-0"
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void Text(cairo_t* cr, const std::string& s, double x, double y, double size, const Rgb& c,
          double alignX = 0.0, double alignY = 0.0, bool bold = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  SetColor(cr, c);
  // alignX moves the text left by that share of its width: 0 starts at x, 0.5 centres, 1 ends at
  // x. With alignY 0.5 the baseline lies 0.35 of the size below y, which roughly centres capitals;
  // 1 puts the baseline on y and 0 hangs the text below it.
  cairo_move_to(cr, x - e.x_advance * alignX, y + size * 0.35 - size * 0.7 * (alignY - 0.5));
  cairo_show_text(cr, s.c_str());
}

void VerticalText(cairo_t* cr, const std::string& s, double x, double y, double size,
                  const Rgb& c) {
  cairo_save(cr);
  // Translating before rotating makes the text turn about its own anchor point, reading upwards;
  // the restore undoes both.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, s, 0, 0, size, c, 0.5, 0.5);
  cairo_restore(cr);
}

// Maps a time range and a value range onto a rectangle of the picture. Both ranges must have a
// non-zero width, since X and Y divide by it. It borrows the cairo context and must not outlive
// it. Call Background first, as it paints over the whole area, then YAxis, the data between Clip
// and Unclip, and Frame last so that the border stays on top.
class Panel {
 public:
  Panel(cairo_t* cr, Rect r, double t0, double t1, double y0, double y1)
      : mCr(cr), mR(r), mT0(t0), mT1(t1), mY0(y0), mY1(y1) {}

  double X(double t) const { return mR.x + (t - mT0) / (mT1 - mT0) * mR.w; }
  // Cairo's y grows downwards, so mY0 lands on the bottom edge and mY1 on the top one.
  double Y(double v) const { return mR.y + mR.h - (v - mY0) / (mY1 - mY0) * mR.h; }
  const Rect& Area() const { return mR; }

  void Background(double timeStep) const {
    SetColor(mCr, kPanelBg);
    cairo_rectangle(mCr, mR.x, mR.y, mR.w, mR.h);
    cairo_fill(mCr);
    cairo_set_line_width(mCr, 1.0);
    SetColor(mCr, kGrid);
    // Starts at the first multiple of the step inside the range; the 1e-9 keeps the last line when
    // the repeated additions end slightly above mT1.
    for (double t = std::ceil(mT0 / timeStep) * timeStep; t <= mT1 + 1e-9; t += timeStep) {
      // A one-pixel line centred on a half coordinate fills exactly one pixel column; on a whole
      // one it would blur over two.
      const double x = std::round(X(t)) + 0.5;
      cairo_move_to(mCr, x, mR.y);
      cairo_line_to(mCr, x, mR.y + mR.h);
    }
    cairo_stroke(mCr);
  }

  void YAxis(const std::string& label, int targetTicks, const std::string& suffix = "") const {
    const double step = NiceStep(mY1 - mY0, targetTicks);
    cairo_set_line_width(mCr, 1.0);
    for (double v = std::ceil(mY0 / step) * step; v <= mY1 + 1e-9; v += step) {
      const double y = std::round(Y(v)) + 0.5;
      // Text leaves its own colour set, so the grid colour is chosen again for each line, and each
      // line is stroked before the label moves the current point.
      SetColor(mCr, kGrid);
      cairo_move_to(mCr, mR.x, y);
      cairo_line_to(mCr, mR.x + mR.w, y);
      cairo_stroke(mCr);
      Text(mCr, Fmt(v, step) + suffix, mR.x - 8, y, 13, kMuted, 1.0, 0.5);
    }
    VerticalText(mCr, label, mR.x - 78, mR.y + mR.h / 2, 14, kInk);
  }

  void Frame(const std::string& title) const {
    SetColor(mCr, kMuted);
    cairo_set_line_width(mCr, 1.0);
    cairo_rectangle(mCr, mR.x + 0.5, mR.y + 0.5, mR.w - 1, mR.h - 1);
    cairo_stroke(mCr);
    Text(mCr, title, mR.x, mR.y - 11, 15, kInk, 0.0, 0.5, true);
  }

  // Legend entries, right-aligned above the panel.
  void Legend(const std::vector<std::pair<Rgb, std::string>>& items,
              bool dashedLast = false) const {
    double x = mR.x + mR.w;
    // Runs from the last entry to the first, since the right edge is the fixed point. Each entry
    // takes its text, 6 pixels of space and a 22-pixel line sample, followed by 22 pixels before
    // the next one.
    for (size_t k = items.size(); k-- > 0;) {
      const auto& [c, s] = items[k];
      cairo_select_font_face(mCr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(mCr, 13);
      cairo_text_extents_t e;
      cairo_text_extents(mCr, s.c_str(), &e);
      x -= e.x_advance;
      Text(mCr, s, x, mR.y - 11, 13, kInk);
      x -= 28;
      SetColor(mCr, c);
      cairo_set_line_width(mCr, 3.0);
      if (dashedLast && k + 1 == items.size()) {
        const double dash[] = {5.0, 3.0};
        cairo_set_dash(mCr, dash, 2, 0);
        cairo_set_line_width(mCr, 1.5);
      }
      cairo_move_to(mCr, x, mR.y - 11);
      cairo_line_to(mCr, x + 22, mR.y - 11);
      cairo_stroke(mCr);
      // Back to solid, or the next sample and later lines would be dashed as well.
      cairo_set_dash(mCr, nullptr, 0, 0);
      x -= 22;
    }
  }

  // Each Clip needs one Unclip. The save and restore also cover colour, line width and dash set in
  // between.
  void Clip() const {
    cairo_save(mCr);
    cairo_rectangle(mCr, mR.x, mR.y, mR.w, mR.h);
    cairo_clip(mCr);
  }
  void Unclip() const { cairo_restore(mCr); }

 private:
  cairo_t* mCr;
  Rect mR;
  double mT0, mT1, mY0, mY1;
};

struct PngSink {
  int fd = -1;
  int error = 0;  // errno of a failed write
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!WriteAll(sink->fd, data, length)) {
    // Kept non-zero even if errno is not set, because WritePlot takes zero to mean that the
    // failure was not a write error.
    sink->error = errno != 0 ? errno : EIO;
    // Does not return: it jumps to the setjmp in WritePng.
    png_error(png, "write failed");
  }
}

// PngWrite holds nothing back, so there is nothing to do. It must still be passed, since libpng
// would replace a null flush with its own, which expects a FILE*.
void PngFlush(png_structp) {}

// The picture as an 8-bit RGB PNG at zlib's fastest level and without row filters: a plot
// of flat colours and thin lines comes out half as large again as at the default level,
// in a quarter of the time (13 ms against 48 ms here). libpng reports errors by a long
// jump back here, so nothing below the setjmp has a destructor to skip.
bool WritePng(cairo_surface_t* surface, PngSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* const pixels = cairo_image_surface_get_data(surface);
  // `png` and `info` are set before this point and not changed after it, so both are still valid
  // when an error lands here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Cairo's RGB24 pixel is one native 32-bit word 0x00RRGGBB: in memory B, G, R, unused
  // on a little-endian machine, unused, R, G, B on a big-endian one.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  png_set_filler(png, 0, PNG_FILLER_BEFORE);
#else
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
#endif
  // Rows are found by the stride, which cairo may make longer than the visible pixels.
  for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<ptrdiff_t>(y) * stride);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

cairo_status_t WriteToFd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  return WriteAll(fd, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Commit is reached only once the whole picture has been written.
bool WritePlot(const std::string& path, const PlotInput& in, std::string& err) {
  SafeFile file;
  if (!file.Open(path, err)) return false;
  return WritePlot(file, in, err) && file.Commit(err);
}

// Writes the content only; flushing and committing are left to the caller, so that several files
// can be put in place together. The Sender must have at least one frame, as the duration is a
// divisor below.
bool WritePlot(SafeFile& file, const PlotInput& in, std::string& err) {
  const Audio& snd = *in.sender;
  const Samples& gain = *in.gain;
  const size_t frames = snd.Frames();
  const double rate = snd.rate;
  const double duration = frames / rate;

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPlotWidth, kPlotHeight);
  cairo_t* cr = cairo_create(surface);
  SetColor(cr, {1, 1, 1});
  cairo_paint(cr);

  const double left = 120, right = 40, top = 104, bottom = 72, gap = 52;
  const double plotW = kPlotWidth - left - right;
  // Three panels have two gaps between them; the shares 0.30, 0.26 and 0.44 add up to the whole of
  // what is left.
  const double avail = kPlotHeight - top - bottom - 2 * gap;
  const Rect rWave{left, top, plotW, avail * 0.30};
  const Rect rEnv{left, rWave.y + rWave.h + gap, plotW, avail * 0.26};
  const Rect rGain{left, rEnv.y + rEnv.h + gap, plotW, avail * 0.44};

  // Title and the settings that produced the picture.
  Text(cr, "Ondrel: the Receiver's gain follows the Sender's onsets", left, 30, 22, kInk, 0.0, 0.5,
       true);
  char sub[512];
  // Very long labels are cut at the buffer's end rather than overflowing it.
  std::snprintf(sub, sizeof sub,
                "Sender: %s     Receiver: %s     Sensitivity %.3g   Attack %.3g ms   "
                "Release %.4g ms   Mix %+.1f dB   %.0f Hz",
                in.senderLabel.c_str(), in.receiverLabel.c_str(), in.sensitivity, in.attackMs,
                in.releaseMs, in.mixDb, rate);
  Text(cr, sub, left, 58, 14, kMuted);

  const double timeStep = NiceStep(duration, 16);
  const int cols = static_cast<int>(plotW);

  // --- Sender waveform: min/max of the mono sum per pixel column ---
  Panel wave(cr, rWave, 0.0, duration, -1.05, 1.05);
  wave.Background(timeStep);
  wave.YAxis("amplitude (FS)", 4);
  wave.Clip();
  SetColor(cr, kWave);
  cairo_set_line_width(cr, 1.0);
  for (int c = 0; c < cols; ++c) {
    // Multiplying before dividing spreads the remainder over the columns: 25 frames on 10 columns
    // give 0..2, then 2..5. With fewer frames than columns, max(a + 1, ...) repeats a frame
    // instead of leaving a column empty.
    const size_t a = frames * static_cast<size_t>(c) / static_cast<size_t>(cols);
    const size_t b =
        std::max(a + 1, frames * static_cast<size_t>(c + 1) / static_cast<size_t>(cols));
    float lo = 0, hi = 0;
    for (size_t i = a; i < b && i < frames; ++i) {
      const float m = 0.5f * (snd.left[i] + snd.right[i]);
      lo = std::min(lo, m);
      hi = std::max(hi, m);
    }
    const double x = rWave.x + c + 0.5;
    // Half a pixel more at each end keeps silence visible as a thin line.
    cairo_move_to(cr, x, wave.Y(hi) - 0.5);
    cairo_line_to(cr, x, wave.Y(lo) + 0.5);
  }
  cairo_stroke(cr);
  wave.Unclip();
  wave.Frame("Sender input (mono sum)");
  wave.Legend({{kWave, "waveform"}, {kEnv, "detected onset"}}, true);

  // --- Onset envelope published by the Sender ---
  float envMax = 0.0f;
  for (const EnvPoint& p : *in.envelope) envMax = std::max(envMax, p.value);
  // The floor of 0.02 gives a silent envelope a usable scale; otherwise the range would be zero
  // wide.
  const double envTop = std::max(0.02, envMax * 1.12);
  Panel env(cr, rEnv, 0.0, duration, 0.0, envTop);
  env.Background(timeStep);
  env.YAxis("onset value (FS)", 3);
  env.Clip();
  if (!in.envelope->empty()) {
    // -1 marks a column that no point fell into, drawn at zero below. Keeping the largest value
    // per column preserves short peaks.
    std::vector<float> colMax(static_cast<size_t>(cols), -1.0f);
    for (const EnvPoint& p : *in.envelope) {
      const int c = static_cast<int>(p.time / duration * cols);
      // A point at exactly the duration gives c == cols and is left out.
      if (c >= 0 && c < cols)
        colMax[static_cast<size_t>(c)] = std::max(colMax[static_cast<size_t>(c)], p.value);
    }
    cairo_move_to(cr, rEnv.x, env.Y(0));
    for (int c = 0; c < cols; ++c) {
      const float v = colMax[static_cast<size_t>(c)];
      cairo_line_to(cr, rEnv.x + c + 0.5, env.Y(v < 0 ? 0.0 : v));
    }
    cairo_line_to(cr, rEnv.x + rEnv.w, env.Y(0));
    cairo_close_path(cr);
    SetColor(cr, kEnv, 0.28);
    // Preserve keeps the path so that the same outline can be stroked afterwards.
    cairo_fill_preserve(cr);
    SetColor(cr, kEnv);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
  } else {
    Text(cr, "onset envelope not available: " + in.envelopeNote, rEnv.x + rEnv.w / 2,
         rEnv.y + rEnv.h / 2, 15, kMuted, 0.5, 0.5);
  }
  env.Unclip();
  env.Frame("Onset envelope published by the Sender (4000 points/s)");
  env.Legend({{kEnv, "onset value = max(fast - slow follower, 0)"}});

  // --- Receiver gain in dB ---
  const double mix = in.mixDb;
  // A factor of 5 is about 13.98 dB, so a Mix of -6 dB puts the upper bound near +7.98 dB.
  const double top5 = mix + 20.0 * std::log10(5.0);
  float gLo = 1e30f, gHi = -1e30f;
  for (float g : gain) {
    gLo = std::min(gLo, g);
    gHi = std::max(gHi, g);
  }
  // The floor of 1e-6, or -120 dB, keeps a zero gain from giving minus infinity.
  const double dbLo = gain.empty() ? mix : 20.0 * std::log10(std::max(gLo, 1e-6f));
  const double dbHi = gain.empty() ? top5 : 20.0 * std::log10(std::max(gHi, 1e-6f));
  // Taking in both bounds keeps the reference lines in view even when the gain never reaches them,
  // with 2 dB to spare.
  const double y0 = std::min(mix, dbLo) - 2.0;
  const double y1 = std::max(top5, dbHi) + 2.0;
  Panel gp(cr, rGain, 0.0, duration, y0, y1);
  gp.Background(timeStep);
  gp.YAxis("gain (dB)", 6);
  gp.Clip();
  // The two bounds of the gain law.
  const double dash[] = {7.0, 4.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 1.5);
  SetColor(cr, kRef);
  for (double v : {mix, top5}) {
    cairo_move_to(cr, rGain.x, std::round(gp.Y(v)) + 0.5);
    cairo_line_to(cr, rGain.x + rGain.w, std::round(gp.Y(v)) + 0.5);
  }
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  char refLabel[64];
  std::snprintf(refLabel, sizeof refLabel, "Mix gain %+.1f dB", mix);
  Text(cr, refLabel, rGain.x + rGain.w - 8, gp.Y(mix) + 11, 12, kRef, 1.0, 0.5);
  std::snprintf(refLabel, sizeof refLabel, "5 x Mix gain %+.1f dB", top5);
  Text(cr, refLabel, rGain.x + rGain.w - 8, gp.Y(top5) - 11, 12, kRef, 1.0, 0.5);
  // Min/max per column so that no peak is lost at any zoom; usually a plain line.
  SetColor(cr, kGain);
  cairo_set_line_width(cr, 2.0);
  const size_t n = gain.size();
  for (int c = 0; c < cols && n > 0; ++c) {
    const size_t a = n * static_cast<size_t>(c) / static_cast<size_t>(cols);
    const size_t b = std::max(a + 1, n * static_cast<size_t>(c + 1) / static_cast<size_t>(cols));
    float lo = 1e30f, hi = -1e30f;
    for (size_t i = a; i < b && i < n; ++i) {
      lo = std::min(lo, gain[i]);
      hi = std::max(hi, gain[i]);
    }
    const double x = rGain.x + c + 0.5;
    const double yHi = gp.Y(20.0 * std::log10(std::max(hi, 1e-6f)));
    const double yLo = gp.Y(20.0 * std::log10(std::max(lo, 1e-6f)));
    // One continuous line: each column joins at its lowest gain and climbs to its highest only if
    // that is more than half a pixel away.
    if (c == 0) cairo_move_to(cr, x, yLo);
    cairo_line_to(cr, x, yLo);
    if (yHi < yLo - 0.5) cairo_line_to(cr, x, yHi);
  }
  cairo_stroke(cr);
  gp.Unclip();
  gp.Frame("Receiver gain (applied to the Receiver's audio, per sample)");
  gp.Legend({{kGain, "gain"}, {kRef, "bounds of the gain law"}}, true);

  // Onset markers through all three panels make the alignment visible at a glance.
  const double markDash[] = {3.0, 3.0};
  cairo_set_dash(cr, markDash, 2, 0);
  cairo_set_line_width(cr, 1.0);
  SetColor(cr, kEnv, 0.55);
  for (double t : in.onsets) {
    // The three panels share left edge, width and time range, so one panel's X serves them all.
    const double x = std::round(wave.X(t)) + 0.5;
    for (const Rect& r : {rWave, rEnv, rGain}) {
      cairo_move_to(cr, x, r.y + 1);
      cairo_line_to(cr, x, r.y + r.h - 1);
    }
  }
  // A single stroke for all the markers, so overlapping translucent lines do not add up to a
  // darker one.
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);

  // Shared time axis under the last panel.
  for (double t = 0; t <= duration + 1e-9; t += timeStep) {
    const double x = gp.X(t);
    SetColor(cr, kMuted);
    cairo_move_to(cr, std::round(x) + 0.5, rGain.y + rGain.h);
    cairo_line_to(cr, std::round(x) + 0.5, rGain.y + rGain.h + 5);
    cairo_stroke(cr);
    Text(cr, Fmt(t, timeStep), x, rGain.y + rGain.h + 17, 13, kMuted, 0.5, 0.5);
  }
  Text(cr, "time (s)", rGain.x + rGain.w / 2, rGain.y + rGain.h + 44, 14, kInk, 0.5, 0.5);

  cairo_destroy(cr);
  // Cairo requires a flush before its pixels are read directly, as WritePng does.
  cairo_surface_flush(surface);

  if (in.formerEncoder) {
    int fd = file.Fd();
    const cairo_status_t st = cairo_surface_write_to_png_stream(surface, WriteToFd, &fd);
    cairo_surface_destroy(surface);
    if (st != CAIRO_STATUS_SUCCESS) {
      err = "cannot write '" + file.Path() + "': " + cairo_status_to_string(st);
      return false;
    }
    return true;
  }
  PngSink sink;
  sink.fd = file.Fd();
  // Cairo reports a failed allocation through the surface's status rather than a null pointer, and
  // the drawing calls above then do nothing; checking here keeps WritePng away from missing
  // pixels.
  const bool written =
      cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && WritePng(surface, sink);
  cairo_surface_destroy(surface);
  if (!written) {
    err = "cannot write '" + file.Path() + "': " +
          (sink.error != 0 ? std::strerror(sink.error) : "the picture could not be encoded");
    return false;
  }
  return true;
}

}  // namespace render
