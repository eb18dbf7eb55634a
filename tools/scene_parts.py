"""What the menu scene generators (gen_mainmenu.py, gen_shop.py) share: canvas
pieces as scene objects (canvas 1280 x 720, origin at the centre, y up), the
committed scenes' JSON layout, and writing a scene or checking it.
"""
import json
import sys


def rt(pos, size, amin=None, amax=None):
    r = {"type": "RectTransform", "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if amin:
        r["anchorMin"] = amin
        r["anchorMax"] = amax
    return r


def img(color, raycast=None):
    d = {"type": "Image", "color": color}
    if raycast is not None:
        d["raycastTarget"] = raycast
    return d


def text(name, s, size, pos=(0, 0), box=(0, 0), color="#f2f2e6ff", stretch=True, align=None):
    t = {"type": "Text", "text": s, "fontSize": size, "color": color}
    if align is not None:
        t["alignment"] = align
    return {"name": name, "layer": 5, "components": [
        rt(pos, box, [0, 0] if stretch else None, [1, 1] if stretch else None), t]}


def button(name, label, pos, size, calls, color="#2f5d3aff", font=34, extra=None):
    b = {"prefab": "UIButton", "name": name,
         "components": [rt(pos, size), img(color), {"type": "Button", "onClick": calls}],
         "children": [{"name": "Text", "components": [{"type": "Text", "text": label, "fontSize": font}]}]}
    if extra:
        b["children"] += extra
    return b


def panel(name, color, children, active=False, comps=None):
    return {"prefab": "UIPanel", "name": name, "active": active,
            "components": [img(color)] + (comps or []), "children": children}


def fmt(node, ind=0):
    """JSON that stays on one line up to 118 columns; string lists go several to a line."""
    flat = json.dumps(node, ensure_ascii=False)
    if len(flat) + ind <= 118 or not isinstance(node, (dict, list)):
        return flat
    pad = " " * (ind + 2)
    if isinstance(node, dict):
        items = [pad + json.dumps(k) + ": " + fmt(v, ind + 2) for k, v in node.items()]
        return "{\n" + ",\n".join(items) + "\n" + " " * ind + "}"
    if all(isinstance(x, str) for x in node):
        lines, cur = [], ""
        for x in node:
            t = json.dumps(x, ensure_ascii=False)
            if cur and len(cur) + len(t) + ind + 4 > 118:
                lines.append(cur)
                cur = ""
            cur = (cur + ", " if cur else "") + t
        lines.append(cur)
        return "[\n" + ",\n".join(pad + ln for ln in lines) + "\n" + " " * ind + "]"
    return "[\n" + ",\n".join(pad + fmt(x, ind + 2) for x in node) + "\n" + " " * ind + "]"


def write_or_check(scene, path, tool):
    """Writes the scene to `path`; with --check only compares, and exits 1 on a difference."""
    out = fmt(scene) + "\n"
    if "--check" in sys.argv:
        if not path.exists() or path.read_text() != out:
            print(f"{path} does not match {tool}: run it", file=sys.stderr)
            sys.exit(1)
        sys.exit(0)
    path.write_text(out)
