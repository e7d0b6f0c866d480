console.log('scripts/app.js');
