// Forms and their controls as the HTML standard defines them, where the DOM
// library leaves them out: a control's form owner, form.elements and
// form[name] (live, a RadioNodeList where a name repeats), a control's value
// and checkedness apart from its attributes (so that reset() goes back to
// them), <select> and its options' selectedness, and click()'s activation
// behaviour: a checkbox or radio button toggles before the click listeners
// and goes back when one cancels; a submit button fires a cancelable submit
// at its form, then the navigation it would start is a printed line (a
// form's own submit() fires none); a reset button resets; a label clicks
// its control; a disabled control's click() does nothing.
function installFormControls(global, doc, natives, dom) {
  var htmlelts = dom('htmlelts');
  var classes = htmlelts.elements;
  var LISTED = ['button', 'fieldset', 'input', 'object', 'output', 'select', 'textarea'];
  var LABELABLE = ['button', 'input', 'meter', 'output', 'progress', 'select', 'textarea'];
  // The DOM library's members cannot be redefined: a class's members of
  // ours go on a prototype put in front of its own, which the elements
  // made from then on get.
  function front(ctor) {
    if (!Object.prototype.hasOwnProperty.call(ctor, '_npzFront')) {
      ctor.prototype = Object.create(ctor.prototype);
      Object.defineProperty(ctor, '_npzFront', { value: ctor.prototype });
    }
    return ctor.prototype;
  }
  function define(ctor, name, get, set) {
    Object.defineProperty(front(ctor), name, { get: get, set: set || function () {}, configurable: true });
  }
  function method(ctor, name, value) {
    Object.defineProperty(front(ctor), name, { value: value, writable: true, configurable: true });
  }
  function typeOf(control) { return String(control.getAttribute('type') || '').toLowerCase(); }
  function isImageInput(control) { return control.localName === 'input' && typeOf(control) === 'image'; }
  function event(target, type, bubbles, cancelable) {
    var e = doc.createEvent('Event');
    e.initEvent(type, bubbles, cancelable);
    return target.dispatchEvent(e);
  }

  // The form owner: the form its form attribute names, else its nearest
  // form ancestor, else the form the parser put it with.
  function formOwner(control) {
    var named = control.getAttribute('form');
    if (named !== null) {
      var byId = control.rooted ? doc.getElementById(named) : null;
      return byId && byId.localName === 'form' ? byId : null;
    }
    for (var node = control.parentNode; node; node = node.parentNode) {
      if (node.localName === 'form') return node;
    }
    return control._form && control._form.rooted && control.rooted ? control._form : null;
  }
  LISTED.concat(['label']).forEach(function (tag) {
    define(prototypeOf(tag), 'form', tag === 'label' ? function () {
      var control = this.control;
      return control ? formOwner(control) : null;
    } : function () { return formOwner(this); });
  });
  function classNameOf(tag) {
    return { button: 'HTMLButtonElement', fieldset: 'HTMLFieldSetElement', input: 'HTMLInputElement',
             object: 'HTMLObjectElement', output: 'HTMLOutputElement', select: 'HTMLSelectElement',
             textarea: 'HTMLTextAreaElement', label: 'HTMLLabelElement', form: 'HTMLFormElement',
             option: 'HTMLOptionElement' }[tag];
  }
  function prototypeOf(tag) { return classes[classNameOf(tag)]; }

  // The form's listed controls in tree order (an image button is none).
  function controlsOf(form) {
    var found = (form.rooted ? doc : form).querySelectorAll(LISTED.join(','));
    return Array.prototype.filter.call(found, function (control) {
      return !isImageInput(control) && formOwner(control) === form;
    });
  }
  function withName(list, name) {
    return list.filter(function (control) {
      return control.getAttribute('id') === name || control.getAttribute('name') === name;
    });
  }
  var form = prototypeOf('form');
  define(form, 'elements', function () {
    var owner = this;
    if (owner._npzElements) return owner._npzElements;
    return owner._npzElements = liveCollection(function () { return controlsOf(owner); }, 'HTMLFormControlsCollection',
                          function (name) { return namedAccess(function () { return withName(controlsOf(owner), name); },
                                                               'RadioNodeList'); });
  });
  define(form, 'length', function () { return controlsOf(this).length; });
  // The action as a URL, the document's own where it has none.
  define(form, 'action', function () {
    var action = this.getAttribute('action');
    return action === null || action === '' ? global.location.href : this.ownerDocument._resolve(action);
  }, function (value) { this.setAttribute('action', String(value)); });

  // Where the form would go: the submitter's formaction and formmethod first.
  function navigation(form, submitter) {
    function attribute(name, formName) {
      var value = submitter && submitter.getAttribute(formName);
      return value !== null && value !== undefined && value !== '' ? value : form.getAttribute(name);
    }
    var action = attribute('action', 'formaction');
    natives.print('navigate', 'form submit: ' + (attribute('method', 'formmethod') || 'get').toUpperCase() + ' ' +
                  (action === null || action === '' ? global.location.href : action) + ' (not followed)');
  }
  method(form, 'submit', function () { navigation(this, null); });
  method(form, 'reset', function () {
    if (!event(this, 'reset', true, true)) return;
    controlsOf(this).forEach(function (control) {
      delete control._npzValue;
      delete control._npzChecked;
      if (control.localName === 'select') {
        Array.prototype.forEach.call(control.getElementsByTagName('option'), function (option) {
          delete option._npzSelected;
        });
      }
    });
  });

  // form.NAME: the control of that name, or a RadioNodeList of those.
  function formNames(form, name) {
    if (name in form) return;
    Object.defineProperty(form, name, {
      get: function () { return namedAccess(function () { return withName(controlsOf(form), name); }, 'RadioNodeList'); },
      configurable: true
    });
  }

  // A value and a checkedness of their own, the attributes their defaults.
  var input = prototypeOf('input');
  define(input, 'value', function () {
    if (this._npzValue !== undefined) return this._npzValue;
    var value = this.getAttribute('value');
    return value !== null ? value : /^(checkbox|radio)$/.test(typeOf(this)) ? 'on' : '';
  }, function (value) { this._npzValue = String(value); });
  define(input, 'defaultValue', function () { return this.getAttribute('value') || ''; },
         function (value) { this.setAttribute('value', String(value)); });
  function radioGroup(control) {
    var name = control.getAttribute('name');
    if (!name || !control.rooted) return [control];
    var owner = formOwner(control);
    return Array.prototype.filter.call(doc.getElementsByName(name), function (other) {
      return other.localName === 'input' && typeOf(other) === 'radio' && formOwner(other) === owner;
    });
  }
  function checkedness(control) {
    return control._npzChecked !== undefined ? control._npzChecked : control.hasAttribute('checked');
  }
  function setChecked(control, checked) {
    if (checked && typeOf(control) === 'radio') {
      radioGroup(control).forEach(function (other) { if (other !== control) other._npzChecked = false; });
    }
    control._npzChecked = checked;
  }
  define(input, 'checked', function () { return checkedness(this); }, function (value) { setChecked(this, !!value); });
  define(input, 'defaultChecked', function () { return this.hasAttribute('checked'); }, function (value) {
    if (value) this.setAttribute('checked', '');
    else this.removeAttribute('checked');
  });
  var textarea = prototypeOf('textarea');
  define(textarea, 'value', function () {
    return this._npzValue !== undefined ? this._npzValue : this.textContent;
  }, function (value) { this._npzValue = String(value); });
  define(textarea, 'defaultValue', function () { return this.textContent; },
         function (value) { this.textContent = String(value); });

  // <select>: its options' selectedness, of their own once set, else from
  // their selected attributes; a single select always has one selected
  // (the last marked, else its first option that is not disabled).
  function optionsOf(select) { return Array.prototype.slice.call(select.getElementsByTagName('option')); }
  function isSingle(select) { return !select.hasAttribute('multiple') && !(Number(select.getAttribute('size')) > 1); }
  function selectedness(select) {
    var options = optionsOf(select);
    var marks = options.map(function (option) {
      return option._npzSelected !== undefined ? option._npzSelected : option.hasAttribute('selected');
    });
    if (!isSingle(select)) return marks;
    var last = marks.lastIndexOf(true);
    if (last < 0) {
      for (var i = 0; i < options.length; i++) {
        if (!options[i].hasAttribute('disabled')) { last = i; break; }
      }
    }
    return marks.map(function (mark, i) { return i === last; });
  }
  function selectOf(option) {
    for (var node = option.parentNode; node && node.nodeType === 1; node = node.parentNode) {
      if (node.localName === 'select') return node;
    }
    return null;
  }
  function setSelected(option, selected) {
    var select = selectOf(option);
    if (select && selected && isSingle(select)) {
      optionsOf(select).forEach(function (other) { other._npzSelected = false; });
    }
    option._npzSelected = selected;
  }
  var select = prototypeOf('select');
  define(select, 'options', function () {
    var owner = this;
    return liveCollection(function () { return optionsOf(owner); }, 'HTMLOptionsCollection', null, {
      methods: {
        add: function (option, before) { owner.add(option, before); },
        remove: function (index) { owner.remove(index); }
      },
      getters: { selectedIndex: function () { return owner.selectedIndex; } },
      // options.length = 0 empties a list, as legacy pages do.
      setters: {
        length: function (value) {
          var options = optionsOf(owner);
          for (var i = options.length - 1; i >= value; i--) options[i].parentNode.removeChild(options[i]);
        },
        selectedIndex: function (value) { owner.selectedIndex = value; }
      }
    });
  });
  define(select, 'length', function () { return optionsOf(this).length; });
  define(select, 'type', function () { return this.hasAttribute('multiple') ? 'select-multiple' : 'select-one'; });
  define(select, 'selectedIndex', function () { return selectedness(this).indexOf(true); }, function (index) {
    var options = optionsOf(this);
    options.forEach(function (option, i) { option._npzSelected = i === Number(index); });
  });
  define(select, 'value', function () {
    var index = selectedness(this).indexOf(true);
    return index < 0 ? '' : optionsOf(this)[index].value;
  }, function (value) {
    var found = false;
    optionsOf(this).forEach(function (option) {
      option._npzSelected = !found && option.value === String(value);
      if (option._npzSelected) found = true;
    });
  });
  define(select, 'selectedOptions', function () {
    var owner = this;
    return liveCollection(function () {
      var marks = selectedness(owner);
      return optionsOf(owner).filter(function (option, i) { return marks[i]; });
    });
  });
  method(select, 'item', function (index) { return optionsOf(this)[index >>> 0] || null; });
  method(select, 'namedItem', function (name) { return withName(optionsOf(this), String(name))[0] || null; });
  method(select, 'add', function (option, before) {
    var reference = typeof before === 'number' ? optionsOf(this)[before] : before;
    if (reference && reference.parentNode) reference.parentNode.insertBefore(option, reference);
    else this.appendChild(option);
  });
  method(select, 'remove', function (index) {
    if (arguments.length === 0) {
      if (this.parentNode) this.parentNode.removeChild(this);
      return;
    }
    var option = optionsOf(this)[index >>> 0];
    if (option) option.parentNode.removeChild(option);
  });
  var option = prototypeOf('option');
  define(option, 'selected', function () {
    var select = selectOf(this);
    if (!select) return this._npzSelected !== undefined ? this._npzSelected : this.hasAttribute('selected');
    return selectedness(select)[optionsOf(select).indexOf(this)];
  }, function (value) { setSelected(this, !!value); });
  // A value attribute, even an empty one, is the value; else the text.
  define(option, 'value', function () {
    var value = this.getAttribute('value');
    return value !== null ? value : this.text;
  }, function (value) { this.setAttribute('value', String(value)); });
  define(option, 'index', function () {
    var select = selectOf(this);
    return select ? optionsOf(select).indexOf(this) : 0;
  });
  // new Option(text, value, defaultSelected, selected), as legacy pages build lists.
  global.Option = function Option(text, value, defaultSelected, selected) {
    var made = doc.createElement('option');
    if (text !== undefined) made.textContent = String(text);
    if (value !== undefined) made.setAttribute('value', String(value));
    if (defaultSelected) made.setAttribute('selected', '');
    if (selected !== undefined) made._npzSelected = !!selected;
    return made;
  };

  var label = prototypeOf('label');
  define(label, 'control', function () {
    var id = this.getAttribute('for');
    if (id !== null) {
      var target = this.rooted ? doc.getElementById(id) : null;
      return target && LABELABLE.indexOf(target.localName) >= 0 && !(target.localName === 'input' && typeOf(target) === 'hidden')
          ? target : null;
    }
    var found = this.querySelectorAll(LABELABLE.join(','));
    for (var i = 0; i < found.length; i++) {
      if (!(found[i].localName === 'input' && typeOf(found[i]) === 'hidden')) return found[i];
    }
    return null;
  });

  // A disabled control, or one in a disabled fieldset but not in its first legend.
  function isDisabled(element) {
    if (/^(button|input|select|textarea|optgroup|option|fieldset)$/.test(element.localName) &&
        element.hasAttribute('disabled')) return true;
    if (LISTED.indexOf(element.localName) < 0) return false;
    for (var node = element.parentNode, child = element; node && node.nodeType === 1; child = node, node = node.parentNode) {
      if (node.localName !== 'fieldset' || !node.hasAttribute('disabled')) continue;
      var legend = node.querySelector('legend');
      if (!(legend && legend.parentNode === node && (legend === child || legend.contains(child)))) return true;
    }
    return false;
  }
  // The element whose activation behaviour a click on `target` runs.
  function activated(target) {
    for (var node = target; node && node.nodeType === 1; node = node.parentNode) {
      var tag = node.localName, type = typeOf(node);
      if (tag === 'a' && node.hasAttribute('href')) return node;
      if (tag === 'button' || tag === 'label') return node;
      if (tag === 'input' && /^(checkbox|radio|submit|image|reset)$/.test(type)) return node;
    }
    return null;
  }
  // Before the listeners: a checkbox or radio button's new state, and how to undo it.
  function beforeClick(element) {
    if (element.localName !== 'input') return null;
    var type = typeOf(element);
    if (type === 'checkbox') {
      var was = checkedness(element);
      setChecked(element, !was);
      return function () { setChecked(element, was); };
    }
    if (type === 'radio') {
      var group = radioGroup(element);
      var states = group.map(checkedness);
      setChecked(element, true);
      return function () { group.forEach(function (other, i) { other._npzChecked = states[i]; }); };
    }
    return null;
  }
  function afterClick(element, target, changed) {
    var tag = element.localName, type = element.localName === 'button' ? (typeOf(element) || 'submit') : typeOf(element);
    if (tag === 'a') {
      if (element._post_click_activation_steps) element._post_click_activation_steps();
    } else if (tag === 'label') {
      var control = element.control;
      if (control && !(control === target || control.contains(target))) control.click();
    } else if (type === 'checkbox' || type === 'radio') {
      if (changed) {
        event(element, 'input', true, false);
        event(element, 'change', true, false);
      }
    } else if ((type === 'submit' || type === 'image') && !isDisabled(element)) {
      var owner = formOwner(element);
      if (owner && event(owner, 'submit', true, true)) navigation(owner, element);
    } else if (type === 'reset' && !isDisabled(element)) {
      var resetOwner = formOwner(element);
      if (resetOwner) resetOwner.reset();
    }
  }
  function click() {
    if (isDisabled(this) || this._click_in_progress) return;
    this._click_in_progress = true;
    try {
      var element = activated(this);
      if (element && element !== this && isDisabled(element)) element = null;
      var before = element ? [checkednessOf(element)] : [];
      var undo = element && beforeClick(element);
      var click = doc.createEvent('MouseEvent');
      click.initMouseEvent('click', true, true, global, 1, 0, 0, 0, 0, false, false, false, false, 0, null);
      var proceed = this.dispatchEvent(click);
      if (!element) return;
      if (!proceed) {
        if (undo) undo();
        return;
      }
      afterClick(element, this, before[0] !== checkednessOf(element));
    } finally {
      this._click_in_progress = false;
    }
  }
  // On every class of element but those others derive from, whose
  // prototypes must stay where the others' lead.
  var names = Object.keys(classes);
  names.filter(function (name) {
    return !names.some(function (other) {
      return Object.getPrototypeOf(classes[other].prototype) === classes[name].prototype;
    });
  }).forEach(function (name) { method(classes[name], 'click', click); });
  function checkednessOf(element) { return element.localName === 'input' ? checkedness(element) : null; }

  return {
    // A control inserted: its form's name for it.
    inserted: function (node) {
      if (node.nodeType !== 1 || LISTED.indexOf(node.localName) < 0) return;
      var name = node.getAttribute('name') || node.getAttribute('id');
      var owner = name && formOwner(node);
      if (owner) formNames(owner, name);
    }
  };
}
