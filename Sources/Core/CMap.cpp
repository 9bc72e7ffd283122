/*
 * Keeps a red-black tree balanced by relinking nodes, without looking at their keys. linkNode
 * hangs in a red node and unlinkNode takes one out, and both leave it to a fix-up to restore the
 * rules: a red node has no red child, and every path from a node down to the sentinel crosses
 * equally many black nodes. One black sentinel stands for every missing child, so a child's colour
 * can be read without a null test.
 */
#include "Core/CMap.h"

namespace tul {

// Rotations never write the sentinel's parent.
void CMapBase::rotateLeft(Node* n) noexcept
{
    // With n = 10, c = 20 and 15 as c's left child, 20 moves up, 10 becomes its left child and 15
    // goes to the right of 10, so the key order stays.
    Node* c = n->right;
    n->right = c->left;
    if (c->left != &sentinel)
        c->left->parent = n;
    if (c != &sentinel)
        c->parent = n->parent;
    if (!n->parent)
        root = c;
    else if (n == n->parent->left)
        n->parent->left = c;
    else
        n->parent->right = c;
    c->left = n;
    if (n != &sentinel)
        n->parent = c;
}

void CMapBase::rotateRight(Node* n) noexcept
{
    Node* c = n->left;
    n->left = c->right;
    if (c->right != &sentinel)
        c->right->parent = n;
    if (c != &sentinel)
        c->parent = n->parent;
    if (!n->parent)
        root = c;
    else if (n == n->parent->right)
        n->parent->right = c;
    else
        n->parent->left = c;
    c->right = n;
    if (n != &sentinel)
        n->parent = c;
}

void CMapBase::linkNode(Node* node, Node* parent, bool asLeft) noexcept
{
    node->parent = parent;
    node->left = node->right = &sentinel;
    node->colour = Red;
    if (!parent)
        root = node;
    else if (asLeft)
        parent->left = node;
    else
        parent->right = node;
    insertFixup(node);
    root->colour = Black;
}

void CMapBase::insertFixup(Node* x) noexcept
{
    // A red parent is never the root, so the grandparent exists.
    while (x != root && x->parent->colour == Red) {
        Node* p = x->parent;
        Node* g = p->parent;
        if (p == g->left) {
            Node* u = g->right;
            // With a red uncle, recolouring keeps the black counts below g, and the clash can only
            // move up to g.
            if (u->colour == Red) {
                p->colour = Black;
                u->colour = Black;
                g->colour = Red;
                x = g;
            } else {
                // An inner x is first turned outwards: g = 30, p = 10, x = 20 becomes the chain
                // 30, 20, 10, and the rotation at 30 then puts 20 on top.
                if (x == p->right) {
                    x = p;
                    rotateLeft(x);
                }
                x->parent->colour = Black;
                x->parent->parent->colour = Red;
                rotateRight(x->parent->parent);
            }
        } else {
            Node* u = g->left;
            if (u->colour == Red) {
                p->colour = Black;
                u->colour = Black;
                g->colour = Red;
                x = g;
            } else {
                if (x == p->left) {
                    x = p;
                    rotateRight(x);
                }
                x->parent->colour = Black;
                x->parent->parent->colour = Red;
                rotateLeft(x->parent->parent);
            }
        }
    }
}

void CMapBase::unlinkNode(Node* z) noexcept
{
    // y is the node taken out of its place, x the child that replaces it.
    Node* y;
    Node* x;
    if (z->left == &sentinel) {
        y = z;
        x = z->right;
    } else if (z->right == &sentinel) {
        y = z;
        x = z->left;
    } else {
        y = leftmost(z->right);
        x = y->right;
    }

    // The one place where the sentinel's parent is written: the fix-up climbs
    // from x even when x is the sentinel.
    x->parent = y->parent;
    if (!y->parent)
        root = x;
    else if (y == y->parent->left)
        y->parent->left = x;
    else
        y->parent->right = x;

    // Losing a red node changes no black count; losing a black one leaves the paths through x one
    // short. When y is z's successor, z is still linked here and may be moved or recoloured.
    if (y->colour == Black)
        removeFixup(x);

    if (y != z) {
        // The successor is relinked into z's place, not copied, so no other
        // entry moves.
        y->left = z->left;
        // If y was z's right child, z->right was replaced above, so y does not become its own
        // child.
        y->right = z->right;
        y->parent = z->parent;
        y->colour = z->colour;
        if (y->left != &sentinel)
            y->left->parent = y;
        if (y->right != &sentinel)
            y->right->parent = y;
        if (!z->parent)
            root = y;
        else if (z == z->parent->left)
            z->parent->left = y;
        else
            z->parent->right = y;
    }
}

void CMapBase::removeFixup(Node* x) noexcept
{
    while (x != root && x->colour == Black) {
        Node* p = x->parent;
        if (x == p->left) {
            // w is never the sentinel: x's side is one black node short, so the other side has at
            // least one.
            Node* w = p->right;
            if (w->colour == Red) {
                w->colour = Black;
                p->colour = Red;
                rotateLeft(p);
                w = p->right;
            }
            // Turning w red makes both sides of p equally short, so the shortage passes up to p.
            if (w->left->colour == Black && w->right->colour == Black) {
                w->colour = Red;
                x = p;
            } else {
                // The final rotation needs a red far child; here only the near one is red, so it
                // is moved outwards first.
                if (w->right->colour == Black) {
                    w->left->colour = Black;
                    w->colour = Red;
                    rotateRight(w);
                    w = p->right;
                }
                w->colour = p->colour;
                p->colour = Black;
                w->right->colour = Black;
                rotateLeft(p);
                x = root;
            }
        } else {
            Node* w = p->left;
            if (w->colour == Red) {
                w->colour = Black;
                p->colour = Red;
                rotateRight(p);
                w = p->left;
            }
            if (w->right->colour == Black && w->left->colour == Black) {
                w->colour = Red;
                x = p;
            } else {
                if (w->left->colour == Black) {
                    w->right->colour = Black;
                    w->colour = Red;
                    rotateLeft(w);
                    w = p->left;
                }
                w->colour = p->colour;
                p->colour = Black;
                w->left->colour = Black;
                rotateRight(p);
                x = root;
            }
        }
    }
    // A red x makes up for the missing node by turning black; at the root the shortage is the same
    // on every path and needs no repair.
    x->colour = Black;
}

} // namespace tul
